/*
 * Creates and configures the web view, loads pages into it, and links its callbacks to the
 * plug-ins, the command queue and the notification centre. Set-up runs from initWithFrame to
 * pluginInitialize, which settles the URL mode, builds the configuration, creates the web view and
 * applies the settings. Page commands arrive as script messages and go to the queue, while
 * navigations are put to the plug-ins for a verdict. The URL mode is shared by set-up and loading,
 * and a flag shared by loading and failure handling stops a broken error page from being requested
 * again and again.
 */
#include "TSRWebViewEngine.h"

#include <cstdlib>

#include "TSRCommandDelegate.h"
#include "TSRCommandQueue.h"
#include "TSRJSON.h"
#include "TSRPluginClassRegistry.h"
#include "TSRURLSchemeHandler.h"
#include "TSRViewController.h"
#include "TSRWebViewProcessPoolFactory.h"
#include "TSRWebViewUIDelegate.h"
#include "TSRWebViewWeakScriptMessageHandler.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

TSR_REGISTER_PLUGIN(TSRWebViewEngine)

namespace {

// Without a device the version reads as 17.0; the text is used in the error page that loadRequest
// shows.
std::string systemVersion() {
    return platform::Device::hasCurrent() ? platform::Device::current().profile().systemVersion : std::string("17.0");
}

using platform::systemVersionAtLeast;

}  // namespace

std::string TSRWebViewEngine::displayName() {
    auto bundle = platform::Bundle::mainBundle();
    Json name = bundle ? bundle->objectForInfoDictionaryKey("CFBundleDisplayName") : Json();
    return name.is_string() ? name.get<std::string>() : std::string();
}

TSRWebViewEngine::TSRWebViewEngine() {
    registerAction("allowsBackForwardNavigationGestures", &TSRWebViewEngine::allowsBackForwardNavigationGestures);
}

TSRWebViewEngine::~TSRWebViewEngine() {
    // The observer's callback captures a bare this, so it must be gone before the engine is.
    if (observingForeground_) platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// Just stores the frame and the optional configuration; the web view itself is made later, in
// installWebView, which uses the current device without checking for one.
bool TSRWebViewEngine::initWithFrame(platform::Rect frame,
                                     std::shared_ptr<platform::WebViewConfiguration> configuration) {
    // Without a device there is nothing to make web views with.
    if (!platform::Device::hasCurrent()) return false;
    frame_ = frame;
    configuration_ = std::move(configuration);
    return true;
}

// The order matters: the scheme is settled before the assets URL and the scheme handler use it,
// the UI delegate exists before installWebView attaches it, and the configuration is complete
// before the web view is created from it, since WKWebView works on a copy taken at creation.
void TSRWebViewEngine::pluginInitialize() {
    auto delegate = commandDelegate();
    auto settings = delegate ? delegate->settings() : std::make_shared<TSRSettings>();
    auto vc = viewController();

    // Mode: files, or the application scheme.
    std::string scheme = settings->stringForKey("scheme");
    // An unset scheme and "file" in any letter case both select file mode. Afterwards assetsURL_
    // has a value exactly when fileScheme_ is false, which loadRequest relies on.
    fileScheme_ = scheme.empty() || tsrLowercase(scheme) == "file";
    if (!fileScheme_) {
        if (platform::WebViewConfiguration::handlesURLScheme(scheme)) scheme = "app";
        if (vc) vc->setAppScheme(scheme);
        std::string hostname = settings->stringForKey("hostname", "localhost");
        assetsURL_ = tsrFormat("%s://%s", scheme.c_str(), hostname.c_str());
    } else {
        assetsURL_.reset();
    }

    uiDelegate_ = std::make_shared<TSRWebViewUIDelegate>(displayName());
    uiDelegate_->setAllowNewWindows(settings->tessaroBoolSettingForKey("AllowNewWindows", false));

    auto contentController = makeContentController({"tessaro"});
    if (assetsURL_) {
        // Injected at document start so that the page's own scripts already find the variable when
        // they run.
        contentController->addUserScript({tsrFormat("window.TSR_ASSETS_URL = '%s';", assetsURL_->c_str()),
                                          platform::UserScript::InjectionTime::AtDocumentStart, true});
    }

    auto configuration = createConfigurationFromSettings(*settings);
    configuration->userContentController = contentController;
    if (!fileScheme_) {
        schemeHandler_ = std::make_shared<TSRURLSchemeHandler>(vc ? vc->weakSelf() : std::weak_ptr<TSRViewController>());
        configuration->setURLSchemeHandler(schemeHandler_, scheme);
    }
    installWebView(configuration, *settings);
    finishSetUp(*settings);
    TSRLog("Using WKWebView");
}

std::shared_ptr<platform::UserContentController> TSRWebViewEngine::makeContentController(
    const std::vector<std::string>& names) {
    auto contentController = std::make_shared<platform::UserContentController>();
    // shared_from_this needs the engine to be owned by a shared_ptr already, so this cannot be
    // called from the constructor. The wrapper, not the engine, is what gets registered under the
    // names.
    std::shared_ptr<platform::ScriptMessageHandler> self =
        std::static_pointer_cast<TSRWebViewEngine>(shared_from_this());
    weakScriptMessageHandler_ = std::make_shared<TSRWebViewWeakScriptMessageHandler>(self);
    for (const auto& name : names) contentController->addScriptMessageHandler(weakScriptMessageHandler_, name);
    return contentController;
}

void TSRWebViewEngine::installWebView(std::shared_ptr<platform::WebViewConfiguration> configuration,
                                      const TSRSettings& settings) {
    engineWebView_ = platform::Device::current().createWebView(frame_, std::move(configuration));
    engineWebView_->setUIDelegate(uiDelegate_);
    // Inspection can be switched only from iOS 16.4 on, hence the check; it is on unless the
    // setting turns it off.
    if (systemVersionAtLeast("16.4"))
        engineWebView_->setInspectable(settings.tessaroBoolSettingForKey("InspectableWebview", true));
    // A value that is not text leaves the user agent alone here, yet still blocks AppendUserAgent
    // in applyCommonConfiguration, which tests for null.
    Json agent = settings.tessaroSettingForKey("OverrideUserAgent");
    if (agent.is_string()) engineWebView_->setCustomUserAgent(agent.get<std::string>());
    std::shared_ptr<platform::NavigationDelegate> navigation = std::static_pointer_cast<TSRWebViewEngine>(shared_from_this());
    engineWebView_->setNavigationDelegate(navigation);
}

void TSRWebViewEngine::finishSetUp(const TSRSettings& settings) {
    updateSettings(settings);
    TSRLog("%s will reload WKWebView if required on resume", className().c_str());
    // The flag keeps a second run from subscribing again, which would make one return to the
    // foreground run the reload check twice.
    if (!observingForeground_) {
        observingForeground_ = true;
        platform::NotificationCenter::defaultCenter().addObserver(
            static_cast<const void*>(this), platform::notifications::kWillEnterForeground,
            [this](const auto&) { onAppWillEnterForeground(); });
    }
}

std::shared_ptr<platform::WebViewConfiguration> TSRWebViewEngine::createConfigurationFromSettings(
    const TSRSettings& settings) {
    // A configuration given to initWithFrame is modified in place and keeps its own process pool;
    // the shared pool goes to a newly made one.
    auto configuration = configuration_;
    if (!configuration) {
        configuration = std::make_shared<platform::WebViewConfiguration>();
        configuration->processPool = TSRWebViewProcessPoolFactory::sharedFactory().sharedProcessPool();
    }
    configuration->allowsInlineMediaPlayback = settings.tessaroBoolSettingForKey("AllowInlineMediaPlayback", false);

    using Config = platform::WebViewConfiguration;
    // The match is exact, so "Audio" is as invalid as an unset value: both are logged and require
    // a user action for all media types.
    std::string mediaTypes = settings.stringForKey("MediaTypesRequiringUserActionForPlayback");
    if (mediaTypes == "none") {
        configuration->mediaTypesRequiringUserActionForPlayback = Config::MediaNone;
    } else if (mediaTypes == "audio") {
        configuration->mediaTypesRequiringUserActionForPlayback = Config::MediaAudio;
    } else if (mediaTypes == "video") {
        configuration->mediaTypesRequiringUserActionForPlayback = Config::MediaVideo;
    } else if (mediaTypes == "all") {
        configuration->mediaTypesRequiringUserActionForPlayback = Config::MediaAll;
    } else {
        TSRLog("Invalid \"MediaTypesRequiringUserActionForPlayback\" was detected. Fallback to default value of "
               "\"all\" types.");
        configuration->mediaTypesRequiringUserActionForPlayback = Config::MediaAll;
    }

    // AllowsAirPlayForMediaPlayback wins whenever it is present. With MediaPlaybackAllowsAirPlay
    // false and AllowsAirPlayForMediaPlayback true, the result is true; without the latter it is
    // false.
    bool airPlay = settings.tessaroBoolSettingForKey("MediaPlaybackAllowsAirPlay", true);
    if (!settings.tessaroSettingForKey("AllowsAirPlayForMediaPlayback").is_null())
        airPlay = settings.tessaroBoolSettingForKey("AllowsAirPlayForMediaPlayback", true);
    configuration->allowsAirPlayForMediaPlayback = airPlay;
    applyCommonConfiguration(settings, *configuration);

    if (systemVersionAtLeast("13.0")) {
        // Any other text, including none, leaves the configuration's content mode as it was.
        std::string mode = settings.stringForKey("PreferredContentMode");
        if (mode == "mobile") configuration->preferredContentMode = Config::ContentMode::Mobile;
        else if (mode == "desktop") configuration->preferredContentMode = Config::ContentMode::Desktop;
    }
    if (systemVersionAtLeast("14.0")) {
        configuration->limitsNavigationsToAppBoundDomains =
            settings.tessaroBoolSettingForKey("LimitsNavigationsToAppBoundDomains", false);
    }
    return configuration;
}

void TSRWebViewEngine::applyCommonConfiguration(const TSRSettings& settings,
                                                platform::WebViewConfiguration& configuration) {
    configuration.suppressesIncrementalRendering =
        settings.tessaroBoolSettingForKey("SuppressesIncrementalRendering", false);
    // Appending is skipped once an override is set, as the override replaces the whole user agent.
    // A base of "Base/1" and an addition of "Extra/2" give "Base/1 Extra/2"; an empty base gives
    // no leading space.
    Json append = settings.tessaroSettingForKey("AppendUserAgent");
    if (settings.tessaroSettingForKey("OverrideUserAgent").is_null() && append.is_string()) {
        const std::string& base = configuration.applicationNameForUserAgent;
        configuration.applicationNameForUserAgent =
            base.empty() ? append.get<std::string>() : base + " " + append.get<std::string>();
    }
}

// Uses the web view's own scroll view if it has one, otherwise the scroll views among its direct
// subviews; deeper ones are not searched.
void TSRWebViewEngine::turnOffBouncing(platform::WebView& webView, bool alsoAlwaysBounce) {
    auto noBounce = [alsoAlwaysBounce](platform::ScrollView& scroll) {
        scroll.bounces = false;
        if (!alsoAlwaysBounce) return;
        scroll.alwaysBounceVertical = false;
        scroll.alwaysBounceHorizontal = false;
    };
    if (auto scroll = webView.scrollView()) {
        noBounce(*scroll);
        return;
    }
    for (const auto& sub : webView.subviews())
        if (sub->isScrollView()) noBounce(static_cast<platform::ScrollView&>(*sub));
}

void TSRWebViewEngine::applyCommonSettings(platform::WebView& webView, const TSRSettings& settings) {
    webView.configuration()->minimumFontSize = settings.tessaroFloatSettingForKey("MinimumFontSize", 0);
    webView.setAllowsBackForwardNavigationGestures(
        settings.tessaroBoolSettingForKey("AllowBackForwardNavigationGestures", false));
}

// Usable again after set-up, as updateWithInfo does. Keys absent from the settings are written
// with their defaults, except that DisallowOverscroll works one way: true turns bouncing off,
// while false does not turn it back on.
void TSRWebViewEngine::updateSettings(const TSRSettings& settings) {
    auto webView = engineWebView_;
    if (!webView) return;
    applyCommonSettings(*webView, settings);
    if (settings.tessaroBoolSettingForKey("DisallowOverscroll", false)) turnOffBouncing(*webView, true);

    if (auto scroll = webView->scrollView()) {
        scroll->decelerationRate = settings.stringForKey("WKWebViewDecelerationSpeed") == "fast"
                                       ? platform::ScrollView::Deceleration::Fast
                                       : platform::ScrollView::Deceleration::Normal;
    }
    webView->setAllowsLinkPreview(settings.tessaroBoolSettingForKey("Allow3DTouchLinkPreview", true));
}

// Only file URLs can be refused. Before a web view exists the answer is true, although loadRequest
// then does nothing.
bool TSRWebViewEngine::canLoadRequest(const platform::UrlRequest& request) {
    if (!request.url.isFileURL()) return true;
    return engineWebView_ ? engineWebView_->canLoadFileURLs() : true;
}

void TSRWebViewEngine::loadRequest(const platform::UrlRequest& request) {
    if (!engineWebView_) return;
    // A load requested from outside starts afresh, so its failure may show the error page.
    // reportLoadFailure bypasses this method, because the reset here would undo its flag.
    loadingErrorPage_ = false;
    const platform::Url& url = request.url;
    if (!canLoadRequest(request)) {
        std::string html = tsrFormat(
            "<!doctype html><title>Error</title><div style='font-size:2em'>   <p>The WebView engine '%s' is unable to "
            "load the request: %s</p>   <p>Most likely the cause of the error is that the loading of file urls is "
            "not supported in iOS %s.</p></div>",
            className().c_str(), url.absoluteString().c_str(), systemVersion().c_str());
        engineWebView_->loadHTMLString(html, std::nullopt);
        return;
    }
    if (url.isFileURL() && fileScheme_) {
        // The second argument is the directory the page may read from: for "/www/index.html" it is
        // "/www/", so files beside and below the page can be loaded, but not those above it.
        engineWebView_->loadFileURL(url, url.deletingLastPathComponent());
        return;
    }
    if (url.isFileURL() && assetsURL_) {
        // Files of the app are served over the application scheme.
        if (auto rewritten = serverURLForFile(url, *assetsURL_, false))
            engineWebView_->loadRequest(platform::UrlRequest(*rewritten));
        return;
    }
    engineWebView_->loadRequest(request);
}

std::optional<platform::Url> TSRWebViewEngine::serverURLForFile(const platform::Url& url, const std::string& server,
                                                                bool startAsRoot) {
    auto vc = viewController();
    auto delegate = commandDelegate();
    std::string startPage = vc ? vc->startPage().value_or("index.html") : std::string("index.html");
    // The start page may carry a query or fragment and percent escapes, none of which belong to a
    // file name, so they are cut or decoded before the lookup. Without "?" or "#" the whole text
    // is kept.
    std::string startPath = platform::percentDecode(startPage.substr(0, startPage.find_first_of("?#")));
    auto startFile = delegate ? delegate->pathForResource(startPath) : std::nullopt;
    std::optional<platform::Url> rewritten;
    if (startFile && url.path() == *startFile)
        rewritten = platform::Url::parse(startAsRoot ? server : tsrFormat("%s/%s", server.c_str(), startPage.c_str()));
    else
        rewritten = platform::Url::parse(server + platform::percentEncode(url.path(), platform::UrlCharset::Path));
    if (!rewritten) {
        TSRLog("ERROR: cannot serve %s over %s", url.absoluteString().c_str(), server.c_str());
        return std::nullopt;
    }
    // The query has to come first: resolving a "?" reference drops an existing fragment, while
    // resolving a "#" reference keeps the query. If a step fails, the URL reached so far is kept.
    if (url.query()) rewritten = rewritten->resolve("?" + *url.query()).value_or(*rewritten);
    if (url.fragment()) rewritten = rewritten->resolve("#" + *url.fragment()).value_or(*rewritten);
    return rewritten;
}

void TSRWebViewEngine::evaluateJavaScript(const std::string& script, TSRJavaScriptCompletion completion) {
    if (!engineWebView_) {
        // The caller still gets an answer, with an error text, instead of waiting for a completion
        // that would not come.
        if (completion) completion(nullptr, std::string("no web view"));
        return;
    }
    engineWebView_->evaluateJavaScript(script, std::move(completion));
}

// Each entry is optional, and one whose stored type differs is skipped silently. any_cast needs
// the exact type, so a delegate must be stored as a shared_ptr to the platform interface, not to
// its own class.
void TSRWebViewEngine::updateWithInfo(const TSRWebViewEngineInfo& info) {
    if (!engineWebView_) return;
    using Handlers = std::map<std::string, std::shared_ptr<platform::ScriptMessageHandler>>;
    if (auto it = info.find(kTSRWebViewEngineScriptMessageHandlers); it != info.end()) {
        if (const auto* handlers = std::any_cast<Handlers>(&it->second)) {
            for (const auto& [name, handler] : *handlers)
                if (handler) engineWebView_->configuration()->userContentController->addScriptMessageHandler(handler, name);
        }
    }
    if (auto it = info.find(kTSRWebViewEngineWKNavigationDelegate); it != info.end()) {
        if (const auto* d = std::any_cast<std::shared_ptr<platform::NavigationDelegate>>(&it->second); d && *d) {
            navigationDelegateOverride_ = *d;
            // This takes the engine's place as navigation delegate, so the policy round, the
            // page-load notifications and the error page below no longer run through the web
            // view's callbacks.
            engineWebView_->setNavigationDelegate(navigationDelegateOverride_);
        }
    }
    if (auto it = info.find(kTSRWebViewEngineWKUIDelegate); it != info.end()) {
        if (const auto* d = std::any_cast<std::shared_ptr<platform::UIDelegate>>(&it->second); d && *d) {
            uiDelegateOverride_ = *d;
            engineWebView_->setUIDelegate(uiDelegateOverride_);
        }
    }
    if (auto it = info.find(kTSRWebViewEngineWebViewPreferences); it != info.end()) {
        if (const auto* prefs = std::any_cast<Json>(&it->second); prefs && prefs->is_object()) {
            // These settings hold just the entries passed in, not the app's configuration. Passing
            // MinimumFontSize alone therefore also resets the back and forward gestures to off and
            // link previews to on.
            TSRSettings settings;
            for (const auto& [name, value] : prefs->items()) settings.setTessaroSetting(value, name);
            updateSettings(settings);
        }
    }
}

void TSRWebViewEngine::allowsBackForwardNavigationGestures(const TSRInvokedUrlCommand& command) {
    Json value = command.argumentAtIndex(0);
    // Anything but a boolean or a number, such as a missing argument or the text "true", switches
    // the gestures off.
    bool on = false;
    if (value.is_boolean()) on = value.get<bool>();
    else if (value.is_number()) on = value.get<double>() != 0;
    if (engineWebView_) engineWebView_->setAllowsBackForwardNavigationGestures(on);
}

// Other handler names are ignored. The body must have exactly four elements before it is turned
// into a command, and without a view controller or queue the command is dropped without a log
// line.
void TSRWebViewEngine::didReceiveScriptMessage(const platform::ScriptMessage& message) {
    if (message.name != "tessaro") return;
    if (!message.body.is_array() || message.body.size() != 4) {
        TSRLog("ERROR: Command entry is not an array of four elements: %s", tsrTruncatedJSON(message.body).c_str());
        return;
    }
    auto vc = viewController();
    auto queue = vc ? vc->commandQueue() : nullptr;
    if (!queue) return;
    TSRInvokedUrlCommand command = TSRInvokedUrlCommand::commandFromJson(message.body);
    if (!queue->execute(command)) TSRLog("FAILED pluginJSON = %s", tsrTruncatedJSON(message.body).c_str());
}

// Asks the plug-ins in turn; an empty answer is an abstention. Answers of none, true, false give
// Cancel, and none, true give Allow. Each path calls decisionHandler exactly once, as WebKit
// requires.
void TSRWebViewEngine::decidePolicyForNavigationAction(platform::WebView& webView,
                                                       const platform::NavigationAction& action,
                                                       std::function<void(platform::NavigationPolicy)> decisionHandler) {
    (void)webView;
    bool answered = false;
    bool allow = false;
    if (auto vc = viewController()) {
        for (const auto& plugin : vc->pluginObjects()) {
            auto answer = plugin->shouldOverrideLoadWithRequest(action.request, action.navigationType);
            if (!answer) continue;
            answered = true;
            allow = *answer;
            if (!allow) break;  // the first refusal ends the round
        }
    }
    using Policy = platform::NavigationPolicy;
    if (answered) {
        decisionHandler(allow ? Policy::Allow : Policy::Cancel);
        return;
    }
    if (action.request.url.isFileURL()) {
        decisionHandler(Policy::Allow);
        return;
    }
    // No plug-in had an opinion and it is not a file, so the URL is offered as an open-URL request
    // instead of being loaded. TSRHandleOpenURL listens for this notification and takes the URL
    // from its object.
    platform::NotificationCenter::defaultCenter().post(kTSRPluginHandleOpenURLNotification, this, action.request.url);
    decisionHandler(Policy::Cancel);
}

void TSRWebViewEngine::didStartProvisionalNavigation(platform::WebView& webView) {
    platform::NotificationCenter::defaultCenter().post(kTSRPluginResetNotification,
                                                       static_cast<const void*>(&webView), &webView);
}

void TSRWebViewEngine::didFinishNavigation(platform::WebView& webView) {
    // A page has loaded, so a later failure may show the error page again.
    loadingErrorPage_ = false;
    // TSRHandleOpenURL waits for this notification before it delivers a URL it has held back.
    platform::NotificationCenter::defaultCenter().post(kTSRPageDidLoadNotification,
                                                       static_cast<const void*>(&webView), &webView);
}

void TSRWebViewEngine::didFailProvisionalNavigation(platform::WebView& webView, const std::string& errorDescription) {
    reportLoadFailure(webView, errorDescription);
}

void TSRWebViewEngine::didFailNavigation(platform::WebView& webView, const std::string& errorDescription) {
    reportLoadFailure(webView, errorDescription);
}

// Logs the failure and, if the view controller names an error page, loads it with the message in
// its query. The message is returned on every path, whether or not a page is shown.
std::string TSRWebViewEngine::reportLoadFailure(platform::WebView& webView, const std::string& errorDescription) {
    std::string message = tsrFormat("Failed to load webpage with error: %s", errorDescription.c_str());
    platform::log(message);
    auto vc = viewController();
    auto error = vc ? vc->errorURL() : std::nullopt;
    if (!error) return message;
    if (loadingErrorPage_) {
        // The error page itself did not load: showing it again would only fail again.
        loadingErrorPage_ = false;
        return message;
    }
    // The encoding keeps a "#" in the error description from being read as the start of a
    // fragment.
    auto page = error->resolve("?error=" + platform::percentEncode(message, platform::UrlCharset::Fragment));
    if (!page) return message;
    platform::log(page->absoluteString());
    // Set before the load starts, so that a failure of the error page is recognised even if it is
    // reported at once.
    loadingErrorPage_ = true;
    webView.loadRequest(platform::UrlRequest(*page));
    return message;
}

// After its content process ends a web view stays blank until it is reloaded.
void TSRWebViewEngine::webContentProcessDidTerminate(platform::WebView& webView) { webView.reload(); }

void TSRWebViewEngine::onAppWillEnterForeground() {
    auto webView = engineWebView_;
    if (!webView) return;
    auto title = webView->title();
    auto url = webView->url();
    // The system may end the content process while the app is in the background, which shows as a
    // missing title or a blank location. An empty title still counts as present and does not cause
    // a reload.
    bool reload = !title || (url && url->absoluteString() == "about:blank");
    // The string is kept in a local because name points into it; a pointer taken from the
    // temporary would dangle in the log calls.
    const std::string owner = className();
    const char* name = owner.c_str();
    TSRLog("%s shouldReloadWebView::", name);
    TSRLog("%s shouldReloadWebView title: %s", name, title ? title->c_str() : "(null)");
    TSRLog("%s shouldReloadWebView location: %s", name, url ? url->absoluteString().c_str() : "(null)");
    TSRLog("%s shouldReloadWebView reload: %u", name, reload ? 1u : 0u);
    if (reload) {
        TSRLog("%s reloading!", name);
        webView->reload();
    }
}
