/*
 * The common part of a plug-in connects it to app notifications, to the web view engine and to the
 * table of actions the page can call. initWithWebViewEngine subscribes once, and the destructor
 * ends the subscription. Links to the shell are weak, so a helper that needs one first checks that
 * it still exists.
 */
#include "TSRPlugin.h"

#include "TSRCommandDelegate.h"
#include "TSRSendResult.h"
#include "TSRWebViewEngineProtocol.h"
#include "platform/Bundle.h"
#include "platform/Strings.h"

TSRPlugin::~TSRPlugin() {
    if (subscribed_) platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void TSRPlugin::initWithWebViewEngine(const std::weak_ptr<TSRWebViewEngineProtocol>& engine) {
    webViewEngine_ = engine;
    // A repeated call updates the engine link but adds no second set of observers, which would run
    // the hooks twice for one notification.
    if (subscribed_) return;
    subscribed_ = true;
    auto& center = platform::NotificationCenter::defaultCenter();
    // shared_from_this needs a shared_ptr that already owns the plug-in, so this method cannot be
    // called from a constructor.
    std::shared_ptr<const void> self = shared_from_this();
    center.addObserver(self, platform::notifications::kWillTerminate, [this](const auto&) { onAppTerminate(); });
    center.addObserver(self, platform::notifications::kDidReceiveMemoryWarning,
                       [this](const auto&) { onMemoryWarning(); });
    center.addObserver(self, kTSRPluginHandleOpenURLNotification, [this](const auto& n) { handleOpenURL(n); });
    center.addObserver(self, kTSRPluginHandleOpenURLWithAppSourceAndAnnotationNotification,
                       [this](const auto& n) { handleOpenURLWithApplicationSourceAndAnnotation(n); });
    // Only resets of this plug-in's own web view, as it was when the plug-in was created.
    auto strongEngine = engine.lock();
    // The identity is only compared with the sender, and a later setWebViewEngine does not change
    // which web view is matched.
    const void* webViewId = strongEngine ? strongEngine->webViewIdentity() : nullptr;
    center.addObserver(
        self, kTSRPluginResetNotification,
        [this, webViewId](const platform::Notification& n) {
            if (n.sender == webViewId) onReset();
        });
}

// The engine link and the notification subscriptions are left in place; the subscriptions end in
// the destructor.
void TSRPlugin::dispose() {
    viewController_.reset();
    commandDelegate_.reset();
}

bool TSRPlugin::invokeAction(const std::string& name, const TSRInvokedUrlCommand& command) {
    auto it = actions_.find(name);
    if (it == actions_.end()) return false;
    // An exception from the action passes through to the caller, so true means that the action was
    // found and returned normally.
    it->second(command);
    return true;
}

std::shared_ptr<platform::WebView> TSRPlugin::webView() const {
    auto engine = webViewEngine();
    return engine ? engine->engineWebView() : nullptr;
}

void TSRPlugin::sendResult(const TSRPluginResult& result, const std::optional<std::string>& callbackId) {
    // Without a delegate the result is dropped silently.
    if (auto delegate = commandDelegate()) tsrSendPluginResult(*delegate, result, callbackId);
}

std::string TSRPlugin::pluginLocalizedString(const std::string& key) const {
    auto bundle = platform::Bundle::mainBundle();
    auto resources = bundle ? bundle->pathForResource(className(), "bundle") : std::nullopt;
    if (!resources) return key;
    return platform::localizedString(*resources, key);
}

std::optional<std::string> TSRPlugin::pluginImageResource(const std::string& name) const {
    auto bundle = platform::Bundle::mainBundle();
    if (!bundle) return std::nullopt;
    const std::string directory = className() + ".bundle";
    // The name is tried as given first. "icon" then falls back to icon.png, while "icon.v2"
    // contains a dot and gets no second try.
    if (auto exact = bundle->pathForResource(name, "", directory)) return exact;
    if (name.find('.') == std::string::npos) return bundle->pathForResource(name, "png", directory);
    return std::nullopt;
}
