// The screen that hosts the web view: owns the command queue, the command delegate, the
// preferences, the plug-in registry and the web view engine; starts the page, shows and hides the
// launch screen, and passes the application's life-cycle events to the page.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "TSRSettings.h"
#include "platform/Orientation.h"
#include "platform/Url.h"
#include "platform/ViewController.h"

class TSRCommandQueue;
class TSRCommandDelegate;
class TSRCommandDelegateImpl;
class TSRConfigParser;
class TSRPlugin;
class TSRWebViewEngineProtocol;
namespace platform {
class WebView;
struct WebViewConfiguration;
}  // namespace platform

// Posted by the view controller after the matching view event (object: none, or the new size).
inline constexpr const char* kTSRViewWillAppearNotification = "TSRViewWillAppearNotification";
inline constexpr const char* kTSRViewDidAppearNotification = "TSRViewDidAppearNotification";
inline constexpr const char* kTSRViewWillDisappearNotification = "TSRViewWillDisappearNotification";
inline constexpr const char* kTSRViewDidDisappearNotification = "TSRViewDidDisappearNotification";
inline constexpr const char* kTSRViewWillLayoutSubviewsNotification = "TSRViewWillLayoutSubviewsNotification";
inline constexpr const char* kTSRViewDidLayoutSubviewsNotification = "TSRViewDidLayoutSubviewsNotification";
inline constexpr const char* kTSRViewWillTransitionToSizeNotification = "TSRViewWillTransitionToSizeNotification";

class TSRViewController : public platform::ViewController {
public:
    // Creates a view controller (or a derived one) and runs its one-time initialisation.
    template <typename T = TSRViewController, typename... Args>
    static std::shared_ptr<T> create(Args&&... args) {
        auto vc = std::make_shared<T>(std::forward<Args>(args)...);
        vc->initialize();
        return vc;
    }

    TSRViewController() = default;
    ~TSRViewController() override;

    std::shared_ptr<TSRViewController> sharedSelf();
    std::weak_ptr<TSRViewController> weakSelf();

    std::shared_ptr<TSRCommandQueue> commandQueue() const { return commandQueue_; }
    std::shared_ptr<TSRCommandDelegate> commandDelegate() const;
    std::shared_ptr<TSRCommandDelegateImpl> commandDelegateImpl() const { return commandDelegate_; }
    std::shared_ptr<TSRSettings> settings() const { return settings_; }
    std::shared_ptr<TSRWebViewEngineProtocol> webViewEngine() const { return webViewEngine_; }
    void setWebViewEngine(std::shared_ptr<TSRWebViewEngineProtocol> engine) { webViewEngine_ = std::move(engine); }
    // The engine's web view; null without engine.
    std::shared_ptr<platform::WebView> webView() const;

    // The application scheme of the default engine, when it serves the app over one.
    const std::optional<std::string>& appScheme() const { return appScheme_; }
    void setAppScheme(std::optional<std::string> scheme) { appScheme_ = std::move(scheme); }
    // Name or absolute path of the configuration file; empty means "config.xml".
    const std::string& configFile() const { return configFile_; }
    void setConfigFile(std::string file) { configFile_ = std::move(file); }
    // The configuration file's full path, or the error text that stops start-up.
    struct ConfigPath {
        std::optional<std::string> path;
        std::string error;
    };
    ConfigPath configFilePath() const;
    // Reads the configuration file; false (after stopping start-up with the message) when it is
    // missing or does not parse.
    bool loadSettings();

    const std::string& wwwFolderName() const { return wwwFolderName_; }
    void setWwwFolderName(std::string name) { wwwFolderName_ = std::move(name); }
    // Relative to the web folder, or an absolute URL; may carry a query and a fragment.
    const std::optional<std::string>& startPage() const { return startPage_; }
    void setStartPage(std::optional<std::string> page) { startPage_ = std::move(page); }

    // The start page's URL, or null when it cannot be found.
    std::optional<platform::Url> appUrl() const;
    // The page shown after load failures (preference "ErrorUrl"), or null.
    std::optional<platform::Url> errorURL() const;

    // Takes the plug-in map, start-up names and preferences from a parsed configuration.
    void applyConfiguration(const TSRConfigParser& parser);

    // Registry.
    void registerPlugin(const std::shared_ptr<TSRPlugin>& plugin, const std::string& className);
    void registerPluginWithName(const std::shared_ptr<TSRPlugin>& plugin, const std::string& pluginName);
    // The plug-in serving a service name, created on first use; null when unknown.
    std::shared_ptr<TSRPlugin> getCommandInstance(const std::string& pluginName);
    // Registered plug-ins in registration order.
    std::vector<std::shared_ptr<TSRPlugin>> pluginObjects() const;
    std::shared_ptr<TSRPlugin> pluginObjectForClass(const std::string& className) const;
    const std::unordered_map<std::string, std::string>& pluginsMap() const { return pluginsMap_; }
    const std::vector<std::string>& startupPluginNames() const { return startupPluginNames_; }
    // Creates the plug-ins config.xml marks for start-up, timing each.
    void createStartupPlugins();

    // The status bar asked for by the status-bar plug-in (none: the default), which the device
    // reads as this controller's wishes.
    std::optional<bool> sb_hideStatusBar;
    std::optional<int> sb_statusBarStyle;
    bool prefersStatusBarHidden() const override { return sb_hideStatusBar.value_or(false); }
    int preferredStatusBarStyle() const override { return sb_statusBarStyle.value_or(0); }

    // View life cycle.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewWillLayoutSubviews() override;
    void viewDidLayoutSubviews() override;
    void viewWillTransitionToSize(platform::Size size) override;
    void didReceiveMemoryWarning() override;

    // The web view, made through the engine the preferences name (null when start-up stopped).
    std::shared_ptr<platform::WebView> newTessaroViewWithFrame(platform::Rect bounds);
    // An engine of the class, set up for the bounds; null when there is no such engine class or it
    // cannot work here.
    std::shared_ptr<TSRPlugin> initWebViewEngine(const std::string& className, platform::Rect bounds);
    // A configuration the engine should use; none by default.
    virtual std::shared_ptr<platform::WebViewConfiguration> webViewConfiguration() const { return nullptr; }

    const std::shared_ptr<platform::View>& launchView() const { return launchView_; }
    void showLaunchScreen(bool visible);
    void onWebViewPageDidLoad();
    // Loads the start page again when the web view shows nothing; true when it did.
    bool checkAndReinitViewUrl();
    void onAppWillTerminate();

    const std::vector<platform::InterfaceOrientation>& supportedOrientations() const { return supportedOrientations_; }
    bool supportsOrientation(platform::InterfaceOrientation orientation) const;
    unsigned supportedInterfaceOrientations() const;
    bool shouldAutorotate() const { return true; }

    // The message that stopped start-up, if one did.
    const std::optional<std::string>& startupFailure() const { return startupFailure_; }

    // What releasing the view controller does: drops subscriptions, disposes the queue and every
    // plug-in, blanks the page, removes the plug-ins and the web view, and drops the engine.
    virtual void tearDown();

protected:
    virtual void initialize();
    void storePlugin(const std::shared_ptr<TSRPlugin>& plugin, const std::string& className);
    void stopStartup(const std::string& message);
    void createLaunchView();
    void createGapView();
    void loadStartPage();
    void readSupportedOrientations();
    void postViewNotification(const char* name);

    bool initialized_ = false;
    std::shared_ptr<TSRCommandQueue> commandQueue_;
    std::shared_ptr<TSRCommandDelegateImpl> commandDelegate_;
    std::shared_ptr<TSRSettings> settings_ = std::make_shared<TSRSettings>();
    std::shared_ptr<TSRWebViewEngineProtocol> webViewEngine_;
    std::string wwwFolderName_ = "www";
    std::optional<std::string> startPage_;
    std::optional<std::string> appScheme_;
    std::string configFile_;
    std::unordered_map<std::string, std::string> pluginsMap_;
    std::vector<std::pair<std::string, std::shared_ptr<TSRPlugin>>> pluginObjects_;
    std::unordered_map<std::string, size_t> pluginIndex_;
    std::vector<std::string> startupPluginNames_;
    std::shared_ptr<platform::View> launchView_;
    std::vector<platform::InterfaceOrientation> supportedOrientations_;
    std::optional<std::string> startupFailure_;
    bool tornDown_ = false;
};
