/*
 * Hosts the web view and the plug-ins that serve the page. initialize creates the command queue
 * and delegate and subscribes to app events; viewDidLoad then reads the configuration, creates the
 * engine and the startup plug-ins and loads the start page, in that order. Other plug-ins are made
 * on demand by getCommandInstance and kept one per class name, in a list with an index of
 * positions. tearDown undoes this once, at the latest from the destructor. A shared_ptr must own
 * the object before initialize runs, because it hands out pointers to itself.
 */
#include "TSRViewController.h"

#include <algorithm>
#include <filesystem>

#include "TSRCommandDelegateImpl.h"
#include "TSRCommandQueue.h"
#include "TSRConfigParser.h"
#include "TSRPlugin.h"
#include "TSRPluginClassRegistry.h"
#include "TSRTimer.h"
#include "TSRWebViewEngineProtocol.h"
#include "platform/Application.h"
#include "platform/AppContainer.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/NamedColor.h"
#include "platform/NotificationCenter.h"
#include "platform/WebView.h"

namespace {
constexpr double kStartPageTimeout = 20;
constexpr const char* kDefaultEngineClass = "TSRWebViewEngine";

// "about:blank" counts as no page, so checkAndReinitViewUrl loads the start page over it.
bool isUrlEmpty(const std::optional<platform::Url>& url) {
    if (!url) return true;
    std::string text = url->absoluteString();
    return text.empty() || text == "about:blank";
}
}  // namespace

TSRViewController::~TSRViewController() {
    // A derived part is already destroyed at this point, so the call is bound to this class's
    // version.
    if (!tornDown_) TSRViewController::tearDown();
}

// Throws std::bad_weak_ptr when no shared_ptr owns the object, so it cannot be used in the
// constructor or destructor.
std::shared_ptr<TSRViewController> TSRViewController::sharedSelf() {
    return std::static_pointer_cast<TSRViewController>(shared_from_this());
}

// Gives an empty pointer, where sharedSelf would throw, when no shared_ptr owns the object.
std::weak_ptr<TSRViewController> TSRViewController::weakSelf() {
    auto self = weak_from_this().lock();
    return self ? std::static_pointer_cast<TSRViewController>(self) : nullptr;
}

void TSRViewController::initialize() {
    // A second run would register the observers again and send the page its events twice.
    if (initialized_) return;
    commandQueue_ = std::make_shared<TSRCommandQueue>(weakSelf());
    // The delegate has to exist before the observers are added, because their handlers use it
    // without a check.
    commandDelegate_ = std::make_shared<TSRCommandDelegateImpl>(sharedSelf());

    auto& center = platform::NotificationCenter::defaultCenter();
    // The handlers capture a plain this and must not run after the object is gone; tearDown
    // removes them by this same address.
    std::shared_ptr<const void> observer = sharedSelf();
    namespace n = platform::notifications;
    center.addObserver(observer, n::kWillTerminate, [this](const auto&) { onAppWillTerminate(); });
    center.addObserver(observer, n::kWillResignActive, [this](const auto&) {
        // The start page is requested again first if the web view has lost its page; the event
        // follows.
        checkAndReinitViewUrl();
        commandDelegate_->evalJs("tessaro.fireDocumentEvent('resign');", false);
    });
    center.addObserver(observer, n::kDidEnterBackground, [this](const auto&) {
        checkAndReinitViewUrl();
        commandDelegate_->evalJs("tessaro.fireDocumentEvent('pause', null, true);", false);
    });
    center.addObserver(observer, n::kWillEnterForeground, [this](const auto&) {
        checkAndReinitViewUrl();
        commandDelegate_->evalJs("tessaro.fireDocumentEvent('resume');");
    });
    center.addObserver(observer, n::kDidBecomeActive, [this](const auto&) {
        checkAndReinitViewUrl();
        commandDelegate_->evalJs("tessaro.fireDocumentEvent('active');");
    });
    // The platform hands memory warnings to its view controllers.
    center.addObserver(observer, n::kDidReceiveMemoryWarning, [this](const auto&) { didReceiveMemoryWarning(); });
    center.addObserver(observer, kTSRPageDidLoadNotification, [this](const auto&) { onWebViewPageDidLoad(); });

    readSupportedOrientations();
    initialized_ = true;
}

void TSRViewController::readSupportedOrientations() {
    using platform::InterfaceOrientation;
    supportedOrientations_.clear();
    auto bundle = platform::Bundle::mainBundle();
    Json list = bundle ? bundle->objectForInfoDictionaryKey("UISupportedInterfaceOrientations") : Json();
    if (list.is_array()) {
        for (const Json& item : list) {
            if (!item.is_string()) continue;
            const std::string& text = item.get_ref<const std::string&>();
            if (text == "UIInterfaceOrientationPortrait")
                supportedOrientations_.push_back(InterfaceOrientation::Portrait);
            else if (text == "UIInterfaceOrientationPortraitUpsideDown")
                supportedOrientations_.push_back(InterfaceOrientation::PortraitUpsideDown);
            else if (text == "UIInterfaceOrientationLandscapeLeft")
                supportedOrientations_.push_back(InterfaceOrientation::LandscapeLeft);
            else if (text == "UIInterfaceOrientationLandscapeRight")
                supportedOrientations_.push_back(InterfaceOrientation::LandscapeRight);
        }
    }
    // With no usable entry in the bundle's list, portrait is taken, so the list does not stay
    // empty.
    if (supportedOrientations_.empty()) supportedOrientations_.push_back(InterfaceOrientation::Portrait);
}

bool TSRViewController::supportsOrientation(platform::InterfaceOrientation orientation) const {
    return std::find(supportedOrientations_.begin(), supportedOrientations_.end(), orientation) !=
           supportedOrientations_.end();
}

unsigned TSRViewController::supportedInterfaceOrientations() const {
    unsigned mask = 0;
    // Orientations are merged as bits, so one listed twice changes nothing.
    for (auto o : supportedOrientations_) mask |= platform::orientationMask(o);
    return mask;
}

std::shared_ptr<TSRCommandDelegate> TSRViewController::commandDelegate() const { return commandDelegate_; }

// Null until an engine has been chosen and again after tearDown; viewDidLoad uses this to see
// whether a web view must be created.
std::shared_ptr<platform::WebView> TSRViewController::webView() const {
    return webViewEngine_ ? webViewEngine_->engineWebView() : nullptr;
}

// A name starting with '/' is used as a path as it stands; others are looked up in the main
// bundle. On failure the path is empty and the error text is filled in for stopStartup.
TSRViewController::ConfigPath TSRViewController::configFilePath() const {
    std::string name = configFile_.empty() ? std::string("config.xml") : configFile_;
    std::string path = name;
    if (name.empty() || name[0] != '/') {
        auto bundle = platform::Bundle::mainBundle();
        auto found = bundle ? bundle->pathForResource(name) : std::nullopt;
        if (!found) return {std::nullopt, tsrFormat("ERROR: %s not found in the main bundle!", name.c_str())};
        path = *found;
    }
    std::error_code ec;
    // With an error code passed in, a path that cannot be examined counts as missing and does not
    // throw.
    if (!std::filesystem::exists(path, ec)) {
        return {std::nullopt,
                tsrFormat("ERROR: %s does not exist. Please run tessaro-ios/bin/tessaro_plist_to_config_xml "
                          "path/to/project.",
                          path.c_str())};
    }
    return {path, {}};
}

void TSRViewController::stopStartup(const std::string& message) {
    platform::log(message);
    // The first failure is kept, as later ones may merely follow from it; the application still
    // receives each message.
    if (!startupFailure_) startupFailure_ = message;
    platform::Application::shared().failLaunch(message);
}

bool TSRViewController::loadSettings() {
    ConfigPath config = configFilePath();
    if (!config.path) {
        stopStartup(config.error);
        return false;
    }
    TSRConfigParser parser;
    if (!parser.parseFile(*config.path)) {
        stopStartup(parser.parseError());
        return false;
    }
    applyConfiguration(parser);
    if (wwwFolderName_.empty()) wwwFolderName_ = "www";
    // A start page set before loading wins over the configured one, and index.html is the last
    // resort.
    if (parser.startPage() && !startPage_) startPage_ = parser.startPage();
    if (!startPage_) startPage_ = "index.html";
    // The list and its index are cleared together, because the index holds positions in the list.
    pluginObjects_.clear();
    pluginIndex_.clear();
    return true;
}

// Replaces the service map, the startup names and the settings with the parsed ones.
// getCommandInstance looks services up in lower case, so the parser has to deliver lower-case
// service names. The settings are assigned into the existing object, so pointers to it stay valid.
void TSRViewController::applyConfiguration(const TSRConfigParser& parser) {
    pluginsMap_.clear();
    for (const auto& [service, className] : parser.pluginsDict()) pluginsMap_[service] = className;
    startupPluginNames_ = parser.startupPluginNames();
    *settings_ = parser.settings();
}

// Tries a start page that is a full URL, then a web folder that is a URL, then a folder inside a
// bundle or framework, and last a file found by the command delegate. The order matters, since a
// URL may also contain ".bundle". Returns nullopt when the file is not found.
std::optional<platform::Url> TSRViewController::appUrl() const {
    const std::string page = startPage_.value_or("index.html");
    if (page.find("://") != std::string::npos) return platform::Url::parse(page);
    if (wwwFolderName_.find("://") != std::string::npos) return platform::Url::parse(wwwFolderName_ + "/" + page);
    if (wwwFolderName_.find(".bundle") != std::string::npos ||
        wwwFolderName_.find(".framework") != std::string::npos) {
        auto bundle = platform::Bundle::bundleWithPath(wwwFolderName_);
        auto path = bundle ? bundle->pathForResource(page) : std::nullopt;
        if (!path) return std::nullopt;
        return platform::Url::fileURLWithPath(*path);
    }
    // The start page's path part names the file; its query and fragment are kept on the file URL.
    size_t extra = page.find_first_of("?#");
    // For "my%20page.html?a=1#top" the file looked up is "my page.html", and "?a=1#top" is put
    // back below.
    std::string pagePath = platform::percentDecode(page.substr(0, extra));
    auto path = commandDelegate_ ? commandDelegate_->pathForResource(pagePath) : std::nullopt;
    if (!path) return std::nullopt;
    platform::Url url = platform::Url::fileURLWithPath(*path);
    if (extra != std::string::npos) {
        // If the query or fragment cannot be resolved, the plain file URL is used.
        if (auto resolved = url.resolve(page.substr(extra))) url = *resolved;
    }
    return url;
}

// Unlike appUrl, a local page loses its query and fragment here; loadStartPage adds its own
// "?error=" query.
std::optional<platform::Url> TSRViewController::errorURL() const {
    Json value = settings_->tessaroSettingForKey("ErrorUrl");
    if (!value.is_string()) return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    if (text.find("://") != std::string::npos) return platform::Url::parse(text);
    auto path = commandDelegate_ ? commandDelegate_->pathForResource(platform::percentDecode(
                                       text.substr(0, text.find_first_of("?#"))))
                                 : std::nullopt;
    if (!path) return std::nullopt;
    return platform::Url::fileURLWithPath(*path);
}

void TSRViewController::viewDidLoad() {
    platform::ViewController::viewDidLoad();
    // Without settings neither an engine nor plug-ins are created; stopStartup has already
    // reported why.
    if (!loadSettings()) return;
    if (!launchView_) createLaunchView();
    if (!webView()) {
        createGapView();
        // createGapView returns nothing, so a missing engine shows up through the recorded
        // failure.
        if (startupFailure_) return;
    }
    // Startup plug-ins come after the engine, which getCommandInstance hands to them, and before
    // the start page, so they are in place when the page begins to load.
    createStartupPlugins();
    loadStartPage();

    // The app's named colours, else the system background colour; the launch screen falls back to
    // the web view's.
    const platform::Color background = platform::namedColor("BackgroundColor").value_or(platform::Color::white());
    if (auto web = webView()) web->setBackgroundColor(background);
    if (launchView_)
        launchView_->setBackgroundColor(platform::namedColor("SplashScreenBackgroundColor").value_or(background));
}

// Falls back in steps: the start page, then the configured error page with the message in its
// query, then a bare HTML text. An error page that is missing or cannot be resolved leads to the
// last step.
void TSRViewController::loadStartPage() {
    if (!webViewEngine_) return;
    if (auto url = appUrl()) {
        webViewEngine_->loadRequest(platform::UrlRequest(*url, kStartPageTimeout));
        return;
    }
    std::string message = tsrFormat("ERROR: Start Page at '%s/%s' was not found.", wwwFolderName_.c_str(),
                                    startPage_.value_or("index.html").c_str());
    platform::log(message);
    if (auto error = errorURL()) {
        // The message contains spaces and quotes, so it is percent-encoded before it joins the
        // URL.
        auto page = error->resolve("?error=" + platform::percentEncode(message, platform::UrlCharset::Path));
        if (page) {
            platform::log(page->absoluteString());
            webViewEngine_->loadRequest(platform::UrlRequest(*page));
            return;
        }
    }
    webViewEngine_->loadHTMLString(tsrFormat("<html><body> %s </body></html>", message.c_str()), std::nullopt);
}

void TSRViewController::createLaunchView() {
    auto root = view();
    launchView_ = std::make_shared<platform::View>(root->bounds());
    launchView_->setRole("launchScreen");
    launchView_->setAutoresizesWithParent(true);
    // Starts out transparent; showLaunchScreen fades it in or out.
    launchView_->setAlpha(0);
    auto bundle = platform::Bundle::mainBundle();
    Json storyboard = bundle ? bundle->objectForInfoDictionaryKey("UILaunchStoryboardName") : Json();
    if (storyboard.is_string() && !storyboard.get_ref<const std::string&>().empty()) {
        auto launch = std::make_shared<platform::ViewController>();
        auto content = launch->view();
        content->setRole("launchStoryboard");
        content->setFrame(launchView_->bounds());
        content->setAutoresizesWithParent(true);
        addChildViewController(launch);
        launchView_->addSubview(content);
    }
    root->addSubview(launchView_);
}

void TSRViewController::createGapView() {
    auto root = view();
    auto web = newTessaroViewWithFrame(root->bounds());
    if (!web) return;
    web->setFrame(root->bounds());
    // Stays hidden until onWebViewPageDidLoad, so the unfinished page is not seen.
    web->setHidden(true);
    web->setAutoresizesWithParent(true);
    // Goes to the back so that the launch view, added to the root earlier, stays on top.
    root->insertSubviewAtBack(web);
}

// Gives null when the class is not registered, is not an engine or cannot be set up with the
// frame. The plug-in and the engine are one object seen through two interfaces, so callers cast
// the result again.
std::shared_ptr<TSRPlugin> TSRViewController::initWebViewEngine(const std::string& className, platform::Rect bounds) {
    auto plugin = TSRPluginClassRegistry::create(className);
    auto engine = std::dynamic_pointer_cast<TSRWebViewEngineProtocol>(plugin);
    if (!engine) return nullptr;
    if (!engine->initWithFrame(bounds, webViewConfiguration())) return nullptr;
    return plugin;
}

std::shared_ptr<platform::WebView> TSRViewController::newTessaroViewWithFrame(platform::Rect bounds) {
    // With neither key set, both names are "TSRWebViewEngine". With just "TessaroWebViewEngine"
    // set, that class is tried first and "TSRWebViewEngine" remains the fallback.
    const std::string defaultClass = settings_->stringForKey("TessaroDefaultWebViewEngine", kDefaultEngineClass);
    const std::string wantedClass = settings_->stringForKey("TessaroWebViewEngine", defaultClass);

    std::shared_ptr<TSRPlugin> plugin;
    std::shared_ptr<TSRWebViewEngineProtocol> engine;
    if (TSRPluginClassRegistry::hasClass(wantedClass)) {
        plugin = initWebViewEngine(wantedClass, bounds);
        engine = std::dynamic_pointer_cast<TSRWebViewEngineProtocol>(plugin);
        auto start = appUrl();
        // An engine that cannot load the start page is dropped for the default one. When no start
        // page is found the engine is kept, because loadStartPage can still show an error in it.
        if (engine && start && !engine->canLoadRequest(platform::UrlRequest(*start))) engine.reset();
    }
    if (!engine) {
        plugin = initWebViewEngine(defaultClass, bounds);
        engine = std::dynamic_pointer_cast<TSRWebViewEngineProtocol>(plugin);
        if (!engine) {
            stopStartup("we expected the default web view engine to conform to the TSRWebViewEngineProtocol");
            return nullptr;
        }
    }
    // Set before registerPlugin, so the engine is already reachable through webView() while
    // pluginInitialize runs.
    webViewEngine_ = engine;
    plugin->setWebViewEngine(engine);
    // The wanted name is used even if the default engine took over, so a lookup of that class
    // finds the running engine and does not create a second one.
    registerPlugin(plugin, wantedClass);
    return engine->engineWebView();
}

void TSRViewController::onWebViewPageDidLoad() {
    if (auto web = webView()) web->setHidden(false);
    if (!settings_->tessaroBoolSettingForKey("AutoHideSplashScreen", true)) return;
    // The delay is in milliseconds and the dispatch takes seconds: 1500 becomes 1.5.
    double delayMs = settings_->tessaroFloatSettingForKey("SplashScreenDelay", 0);
    if (delayMs == 0) {
        showLaunchScreen(false);
        return;
    }
    // The weak pointer lets the controller go away during the delay; the block then does nothing.
    std::weak_ptr<TSRViewController> weak = weakSelf();
    platform::dispatchMainAfter(delayMs / 1000.0, [weak] {
        if (auto self = weak.lock()) self->showLaunchScreen(false);
    });
}

void TSRViewController::showLaunchScreen(bool visible) {
    double fadeMs = settings_->tessaroFloatSettingForKey("FadeSplashScreenDuration", 250);
    // Shorter fades are raised to the minimum: 100 runs as 250 ms, while 1000 stays one second.
    if (fadeMs < 250) fadeMs = 250;
    if (launchView_) launchView_->animateAlpha(visible ? 1.0 : 0.0, fadeMs / 1000.0);
    if (!visible) {
        // When the launch view goes, the web view takes the input focus.
        if (auto web = webView()) web->becomeFirstResponder();
    }
}

// Returns true when it requested the start page again. A page that is still showing, or a missing
// start page, leaves the web view untouched.
bool TSRViewController::checkAndReinitViewUrl() {
    if (!webViewEngine_) return false;
    auto start = appUrl();
    if (!isUrlEmpty(webViewEngine_->URL()) || isUrlEmpty(start)) return false;
    webViewEngine_->loadRequest(platform::UrlRequest(*start, kStartPageTimeout));
    return true;
}

void TSRViewController::onAppWillTerminate() {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Paths are collected first, because removing entries during the walk would disturb the
    // iterator. It lists a folder before its contents, so "a" precedes "a/b.txt" and the reverse
    // loop removes the file first.
    std::vector<fs::path> entries;
    // Errors end the walk without throwing, and what was collected up to then is still removed.
    for (auto it = fs::recursive_directory_iterator(platform::AppContainer::tmpPath(), ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        entries.push_back(it->path());
    }
    // Deepest first, so each folder is empty by the time it is removed and each failure is its own.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        std::error_code removeError;
        fs::remove(*it, removeError);
        if (removeError)
            TSRLog("Failed to delete: %s (error: %s)", it->c_str(), removeError.message().c_str());
    }
}

void TSRViewController::didReceiveMemoryWarning() {
    bool pending = false;
    for (const auto& [className, plugin] : pluginObjects_) {
        // The loop goes on after a hit, so each plug-in that holds back the purge is logged.
        if (!plugin->hasPendingOperation()) continue;
        TSRLog("Plugin '%s' has a pending operation, memory purge is delayed for didReceiveMemoryWarning.",
               className.c_str());
        pending = true;
    }
    // The base class handles the warning when no plug-in is busy; otherwise this warning is passed
    // over, and the next one checks afresh.
    if (!pending) platform::ViewController::didReceiveMemoryWarning();
}

void TSRViewController::postViewNotification(const char* name) {
    platform::NotificationCenter::defaultCenter().post(name);
}

void TSRViewController::viewWillAppear(bool animated) {
    // As in the handlers below, the base class goes first, so observers are told after it has done
    // its part.
    platform::ViewController::viewWillAppear(animated);
    postViewNotification(kTSRViewWillAppearNotification);
}
void TSRViewController::viewDidAppear(bool animated) {
    platform::ViewController::viewDidAppear(animated);
    postViewNotification(kTSRViewDidAppearNotification);
}
void TSRViewController::viewWillDisappear(bool animated) {
    platform::ViewController::viewWillDisappear(animated);
    postViewNotification(kTSRViewWillDisappearNotification);
}
void TSRViewController::viewDidDisappear(bool animated) {
    platform::ViewController::viewDidDisappear(animated);
    postViewNotification(kTSRViewDidDisappearNotification);
}
void TSRViewController::viewWillLayoutSubviews() {
    platform::ViewController::viewWillLayoutSubviews();
    postViewNotification(kTSRViewWillLayoutSubviewsNotification);
}
void TSRViewController::viewDidLayoutSubviews() {
    platform::ViewController::viewDidLayoutSubviews();
    postViewNotification(kTSRViewDidLayoutSubviewsNotification);
}
void TSRViewController::viewWillTransitionToSize(platform::Size size) {
    platform::ViewController::viewWillTransitionToSize(size);
    // Posted directly because the new size travels with the notification, while
    // postViewNotification takes just a name.
    platform::NotificationCenter::defaultCenter().post(kTSRViewWillTransitionToSizeNotification, nullptr, size);
}

void TSRViewController::storePlugin(const std::shared_ptr<TSRPlugin>& plugin, const std::string& className) {
    // The plug-in gets a weak pointer, since the controller owns its plug-ins and a strong one
    // back would keep both alive.
    plugin->setViewController(weakSelf());
    plugin->setCommandDelegate(commandDelegate_);
    auto it = pluginIndex_.find(className);
    if (it != pluginIndex_.end()) {
        // A plug-in of the same class name takes over the old slot, so the positions in the index
        // stay right: with A at 0 and B at 1, a new A goes to 0.
        pluginObjects_[it->second].second = plugin;
    } else {
        pluginIndex_[className] = pluginObjects_.size();
        pluginObjects_.emplace_back(className, plugin);
    }
}

void TSRViewController::registerPlugin(const std::shared_ptr<TSRPlugin>& plugin, const std::string& className) {
    if (!plugin) return;
    storePlugin(plugin, className);
    // Comes last, so a plug-in that looks up its own class while initialising finds itself and no
    // second instance is made.
    plugin->pluginInitialize();
}

void TSRViewController::registerPluginWithName(const std::shared_ptr<TSRPlugin>& plugin,
                                               const std::string& pluginName) {
    if (!plugin) return;
    std::string className = plugin->className();
    storePlugin(plugin, className);
    // Mapped before pluginInitialize, so the plug-in can already be reached by its service name;
    // an earlier mapping of that name is replaced.
    pluginsMap_[tsrLowercase(pluginName)] = className;
    plugin->pluginInitialize();
}

std::shared_ptr<TSRPlugin> TSRViewController::pluginObjectForClass(const std::string& className) const {
    auto it = pluginIndex_.find(className);
    return it == pluginIndex_.end() ? nullptr : pluginObjects_[it->second].second;
}

// Goes from service name to class name to instance, creating it on first use; services mapped to
// the same class therefore share one plug-in. Returns null for an unmapped service or an
// unregistered class.
std::shared_ptr<TSRPlugin> TSRViewController::getCommandInstance(const std::string& pluginName) {
    auto mapped = pluginsMap_.find(tsrLowercase(pluginName));
    if (mapped == pluginsMap_.end()) return nullptr;
    const std::string className = mapped->second;  // a copy: initialising a plug-in may change the map
    if (auto existing = pluginObjectForClass(className)) return existing;

    std::shared_ptr<TSRPlugin> plugin = TSRPluginClassRegistry::create(className);
    if (!plugin) {
        // Classes may also be known under the executable-qualified name.
        auto bundle = platform::Bundle::mainBundle();
        // For an executable "Shell" and a class "Foo" the second attempt asks for "Shell.Foo"; the
        // plug-in is still stored under "Foo".
        Json executable = bundle ? bundle->objectForInfoDictionaryKey("CFBundleExecutable") : Json();
        if (executable.is_string())
            plugin = TSRPluginClassRegistry::create(executable.get<std::string>() + "." + className);
    }
    if (!plugin) {
        TSRLog("TSRPlugin class %s (pluginName: %s) does not exist.", className.c_str(), pluginName.c_str());
        return nullptr;
    }
    // The engine is handed over before registerPlugin, which ends in pluginInitialize, where the
    // plug-in may need it.
    plugin->initWithWebViewEngine(webViewEngine_);
    registerPlugin(plugin, className);
    return plugin;
}

// Returns a copy, so a caller can loop over it while a plug-in registers others and changes the
// list; the shared pointers keep the plug-ins alive meanwhile.
std::vector<std::shared_ptr<TSRPlugin>> TSRViewController::pluginObjects() const {
    std::vector<std::shared_ptr<TSRPlugin>> out;
    out.reserve(pluginObjects_.size());
    for (const auto& entry : pluginObjects_) out.push_back(entry.second);
    return out;
}

void TSRViewController::createStartupPlugins() {
    if (startupPluginNames_.empty()) return;
    TSRTimer::start("TotalPluginStartup");
    for (const std::string& name : startupPluginNames_) {
        TSRTimer::start(name);
        // The result is not needed, as the instance is kept in the list. A name that yields no
        // plug-in does not stop the ones after it.
        getCommandInstance(name);
        TSRTimer::stop(name);
    }
    TSRTimer::stop("TotalPluginStartup");
}

void TSRViewController::tearDown() {
    if (tornDown_) return;
    // Set before the work begins, so a call arriving from a plug-in's dispose returns at once.
    tornDown_ = true;
    // Observers go first, so no app event reaches a half-dismantled controller.
    platform::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
    if (commandQueue_) commandQueue_->dispose();
    // Plug-ins are disposed while the engine and the list still exist; their pointers are released
    // further down.
    for (auto& entry : pluginObjects_) entry.second->dispose();
    if (webViewEngine_) webViewEngine_->loadHTMLString("about:blank", std::nullopt);
    // Fetched before the engine is released, because webView() reads it from the engine.
    auto web = webView();
    pluginObjects_.clear();
    pluginIndex_.clear();
    if (web) web->removeFromSuperview();
    webViewEngine_.reset();
}
