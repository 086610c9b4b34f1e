#include "TSRWKWebViewEngine.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>

#include "LocalAssetHandler.h"
#include "TSRCommandDelegate.h"
#include "TSRJSON.h"
#include "TSRPluginClassRegistry.h"
#include "TSRViewController.h"
#include "TSRWKProcessPoolFactory.h"
#include "TSRWKStartPath.h"
#include "TSRWKWebViewUIDelegate.h"
#include "TSRWebViewUIDelegate.h"
#include "platform/Base64.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "platform/Keyboard.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

TSR_REGISTER_PLUGIN(TSRWKWebViewEngine)

namespace {

using platform::systemVersionAtLeast;

// The names of the web view setting that keeps the web content process at foreground priority
// (before 12.2 and from 12.2 on), kept encoded as the engine has always kept them.
constexpr const char* kForegroundPriorityKeyOld = "X2Fsd2F5c1J1bnNBdEZvcmVncm91bmRQcmlvcml0eQ==";
constexpr const char* kForegroundPriorityKey = "YWx3YXlzUnVuc0F0Rm9yZWdyb3VuZFByaW9yaXR5";

std::string decoded(const char* base64) {
    auto bytes = platform::base64DecodeStrict(base64);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// A bundle resource's text: nullopt with `error` empty when it is missing, with the reason when
// it cannot be read.
std::optional<std::string> bundleText(const std::string& name, const std::string& type, std::string& error,
                                      std::string* folder = nullptr) {
    auto bundle = platform::Bundle::mainBundle();
    auto path = bundle ? bundle->pathForResource(name, type) : std::nullopt;
    if (!path) return std::nullopt;
    std::ifstream in(*path, std::ios::binary);
    std::stringstream text;
    if (!in || !(text << in.rdbuf())) {
        error = "cannot read " + *path;
        return std::nullopt;
    }
    if (folder) *folder = path->substr(0, path->rfind('/'));
    return text.str();
}

bool isHandedToThePlatform(const std::string& scheme) {
    static const std::array<const char*, 5> schemes = {"tel", "mailto", "facetime", "sms", "maps"};
    const std::string lower = tsrLowercase(scheme);
    return std::any_of(schemes.begin(), schemes.end(), [&](const char* s) { return lower == s; });
}

}  // namespace

TSRWKWebViewEngine::TSRWKWebViewEngine() {
    registerAction("getServerBasePath", &TSRWKWebViewEngine::getServerBasePath);
    registerAction("setServerBasePath", &TSRWKWebViewEngine::setServerBasePath);
    registerAction("persistServerBasePath", &TSRWKWebViewEngine::persistServerBasePath);
}

TSRWKWebViewEngine::~TSRWKWebViewEngine() = default;

bool TSRWKWebViewEngine::initWithFrame(platform::Rect frame, std::shared_ptr<platform::WebViewConfiguration>) {
    // The configuration is always this engine's own, made in pluginInitialize.
    return TSRWebViewEngine::initWithFrame(frame, nullptr);
}

void TSRWKWebViewEngine::pluginInitialize() {
    auto delegate = commandDelegate();
    auto settings = delegate ? delegate->settings() : std::make_shared<TSRSettings>();
    basePath_ = TSRWKStartPath::getStartPath(*settings);

    // Schemes the web view serves itself (http, https, file, ...) cannot be the local server's.
    std::string scheme = settings->stringForKey("iosScheme", "nimbra");
    if (scheme.empty() || platform::WebViewConfiguration::handlesURLScheme(scheme)) scheme = "nimbra";
    localServer_ = tsrFormat("%s://%s", scheme.c_str(), settings->stringForKey("Hostname", "localhost").c_str());

    uiDelegate_ = std::make_shared<TSRWKWebViewUIDelegate>(displayName());
    auto content = makeContentController({"tessaro", "stopScroll"});
    TSRLog("TSRWKWebViewEngine: trying to inject XHR polyfill");
    addUserScripts(*content, *settings);
    audioCanMix_ = settings->tessaroBoolSettingForKey("AudioCanMix", false);

    auto configuration = makeConfiguration(*settings);
    configuration->userContentController = content;
    handler_ = std::make_shared<LocalAssetHandler>(basePath_, scheme);
    configuration->setURLSchemeHandler(handler_, scheme);
    // The view controller puts the web view into its own view right away; a stop in the key
    // window first, as a phone needs, changes nothing on the desktop.
    installWebView(configuration, *settings);

    // Focusing a field from script brings up the keyboard with this engine: the window's
    // on-screen keyboard comes up for every editable element that takes the focus, script or user.
    auto& keyboard = platform::Device::current().keyboard();
    if (settings->tessaroBoolSettingForKey("KeyboardAppearanceDark", false)) keyboard.setAppearanceDark(true);
    finishSetUp(*settings);
    if (!systemVersionAtLeast("13.4")) {
        std::weak_ptr<TSRPlugin> weak = weak_from_this();
        keyboardHideObserver_ = keyboard.observeWillHide([weak] {
            if (auto self = std::static_pointer_cast<TSRWKWebViewEngine>(weak.lock())) self->keyboardWillHide();
        });
    }
    TSRLog("Using Nimbra WKWebView");
}

void TSRWKWebViewEngine::addUserScripts(platform::UserContentController& content, const TSRSettings& settings) {
    auto atStart = [&content](std::string source) {
        content.addUserScript({std::move(source), platform::UserScript::InjectionTime::AtDocumentStart, true});
    };
    std::string error;
    if (auto plugin = bundleText("www/wk-plugin", "js", error)) {
        atStart(*plugin + "\nwindow.WEBVIEW_SERVER_URL = '" + localServer_ + "';");
    } else if (error.empty()) {
        TSRLog("TSRWKWebViewEngine: WK plugin was not found");
    } else {
        TSRLog("TSRWKWebViewEngine: WK plugin can not be loaded: %s", error.c_str());
    }

    if (TSRPluginClassRegistry::hasClass("TSRNimbraKeyboard")) {
        atStart(tsrFormat("window.Nimbra = window.Nimbra || {};window.Nimbra.keyboardPlugin=true;"
                          "window.Nimbra.keyboardResizes=%s",
                          settings.tessaroBoolSettingForKey("KeyboardResize", true) ? "true" : "false"));
    }

    if (!settings.tessaroBoolSettingForKey("AutoInjectTessaro", false)) return;
    TSRLog("TSRWKWebViewEngine: trying to inject XHR polyfill");
    error.clear();
    std::string folder;
    auto bridge = bundleText("www/tessaro", "js", error, &folder);
    if (!bridge) {
        if (error.empty())
            TSRLog("TSRWKWebViewEngine: tessaro.js WAS NOT FOUND");
        else
            TSRLog("TSRWKWebViewEngine: tessaro.js can not be loaded: %s", error.c_str());
        return;
    }
    const std::string find = "var pathPrefix = findTessaroPath();";
    if (size_t at = bridge->find(find); at != std::string::npos)
        bridge->replace(at, find.size(), "var pathPrefix = '" + localServer_ + folder + "/';");
    TSRLog("TSRWKWebViewEngine: auto injecting tessaro");
    atStart(std::move(*bridge));
}

std::shared_ptr<platform::WebViewConfiguration> TSRWKWebViewEngine::makeConfiguration(const TSRSettings& settings) {
    auto configuration = std::make_shared<platform::WebViewConfiguration>();
    configuration->processPool = TSRWKProcessPoolFactory::sharedFactory().sharedProcessPool();
    configuration->mediaTypesRequiringUserActionForPlayback = platform::WebViewConfiguration::MediaNone;
    if (!settings.tessaroBoolSettingForKey("WKSuspendInBackground", true)) {
        // WebKitGTK has no such setting (it does not lower a background page's priority): the
        // setting is kept with the engine.
        const bool recent = systemVersionAtLeast("12.2");
        TSRLog(recent ? "iOS 12.2+ detected" : "iOS Below 12.2 detected");
        configurationValues_[decoded(recent ? kForegroundPriorityKey : kForegroundPriorityKeyOld)] = true;
    }
    applyCommonConfiguration(settings, *configuration);
    configuration->allowsInlineMediaPlayback = settings.tessaroBoolSettingForKey("AllowInlineMediaPlayback", true);
    configuration->allowsAirPlayForMediaPlayback = settings.tessaroBoolSettingForKey("MediaPlaybackAllowsAirPlay", true);
    return configuration;
}

void TSRWKWebViewEngine::updateSettings(const TSRSettings& settings) {
    auto webView = engineWebView_;
    if (!webView) return;
    applyCommonSettings(*webView, settings);
    // Without bouncing the desktop web view stops at the page's edges (no overscroll effect, no
    // scroll handed on); without scrolling it takes no wheel or touchpad scrolling at all.
    if (settings.tessaroBoolSettingForKey("DisallowOverscroll", false)) turnOffBouncing(*webView, false);
    if (auto scroll = webView->scrollView()) scroll->scrollEnabled = settings.tessaroBoolSettingForKey("ScrollEnabled", false);
    webView->setAllowsLinkPreview(settings.tessaroBoolSettingForKey("AllowLinkPreview", false));
}

void TSRWKWebViewEngine::loadRequest(const platform::UrlRequest& request) {
    if (!engineWebView_) return;
    loadingErrorPage_ = false;
    if (!request.url.isFileURL()) {
        engineWebView_->loadRequest(request);
        return;
    }
    // The app's files come from the local server; its start page is the server root.
    if (auto rewritten = serverURLForFile(request.url, localServer_, true))
        engineWebView_->loadRequest(platform::UrlRequest(*rewritten));
}

void TSRWKWebViewEngine::getServerBasePath(const TSRInvokedUrlCommand& command) {
    sendResult(TSRPluginResult::resultWithStatusMessageAsString(TSRCommandStatus_OK, basePath_), command.callbackId());
}

void TSRWKWebViewEngine::setServerBasePath(const TSRInvokedUrlCommand& command) {
    Json path = command.argumentAtIndex(0);
    if (!path.is_string() || path.get<std::string>().empty()) {
        TSRLog("ERROR: setServerBasePath needs a folder path, got %s", tsrDumpCompact(path).c_str());
        return;
    }
    basePath_ = path.get<std::string>();
    if (handler_) handler_->setAssetPath(basePath_);
    auto root = platform::Url::parse(localServer_);
    if (engineWebView_ && root) engineWebView_->loadRequest(platform::UrlRequest(*root));
}

void TSRWKWebViewEngine::persistServerBasePath(const TSRInvokedUrlCommand&) {
    // The defaults write themselves to disk on every change.
    platform::UserDefaults::standard().setObject(TSRWKStartPath::lastPathComponent(basePath_), kTSRWKServerBasePathKey);
}

void TSRWKWebViewEngine::didReceiveScriptMessage(const platform::ScriptMessage& message) {
    if (message.name == "stopScroll") {
        handleStopScroll();
        return;
    }
    TSRWebViewEngine::didReceiveScriptMessage(message);
}

void TSRWKWebViewEngine::handleStopScroll() {
    TSRLog("TSRWKWebViewEngine: handleStopScroll");
    if (!engineWebView_) return;
    // Switching scrolling off and on again ends any momentum still running.
    std::vector<std::shared_ptr<platform::View>> pending;
    if (auto scroll = engineWebView_->scrollView()) pending.push_back(scroll);
    while (!pending.empty()) {
        auto view = pending.back();
        pending.pop_back();
        if (view->isScrollView() && !view->isHidden()) {
            auto& scroll = static_cast<platform::ScrollView&>(*view);
            if (scroll.scrollEnabled) {
                scroll.scrollEnabled = false;
                scroll.scrollEnabled = true;
            }
        }
        for (const auto& sub : view->subviews()) pending.push_back(sub);
    }
    engineWebView_->evaluateJavaScript("window.NimbraStopScroll.fire()", nullptr);
}

void TSRWKWebViewEngine::keyboardWillHide() {
    auto scroll = engineWebView_ ? engineWebView_->scrollView() : nullptr;
    if (!scroll) return;
    // No space left under the content once the keyboard has gone.
    const double lowest = std::max(0.0, scroll->contentSize.height - scroll->frame().height);
    auto offset = scroll->contentOffset();
    if (offset.y > lowest) scroll->setContentOffset({offset.x, lowest});
}

void TSRWKWebViewEngine::decidePolicyForNavigationAction(
    platform::WebView& webView, const platform::NavigationAction& action,
    std::function<void(platform::NavigationPolicy)> decisionHandler) {
    TSRWebViewEngine::decidePolicyForNavigationAction(
        webView, action, [url = action.request.url, decisionHandler](platform::NavigationPolicy policy) {
            if (policy == platform::NavigationPolicy::Allow && isHandedToThePlatform(url.scheme())) {
                if (platform::Device::hasCurrent()) platform::Device::current().openExternalURL(url);
                decisionHandler(platform::NavigationPolicy::Cancel);
                return;
            }
            decisionHandler(policy);
        });
}

std::string TSRWKWebViewEngine::reportLoadFailure(platform::WebView& webView, const std::string& errorDescription) {
    std::string message = TSRWebViewEngine::reportLoadFailure(webView, errorDescription);
    if (uiDelegate_) {
        auto vc = viewController();
        uiDelegate_->showMessage(message, vc);
    }
    return message;
}
