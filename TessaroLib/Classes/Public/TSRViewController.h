// The screen that hosts the web view: owns the command queue, the command delegate, the
// preferences, the plug-in registry and the web view engine.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "TSRSettings.h"

class TSRCommandQueue;
class TSRCommandDelegate;
class TSRCommandDelegateImpl;
class TSRConfigParser;
class TSRPlugin;
class TSRWebViewEngineProtocol;

class TSRViewController : public std::enable_shared_from_this<TSRViewController> {
public:
    // Creates a view controller (or a derived one) and runs its one-time initialisation.
    template <typename T = TSRViewController, typename... Args>
    static std::shared_ptr<T> create(Args&&... args) {
        auto vc = std::make_shared<T>(std::forward<Args>(args)...);
        vc->initialize();
        return vc;
    }

    TSRViewController() = default;
    virtual ~TSRViewController();
    TSRViewController(const TSRViewController&) = delete;
    TSRViewController& operator=(const TSRViewController&) = delete;

    std::shared_ptr<TSRCommandQueue> commandQueue() const { return commandQueue_; }
    std::shared_ptr<TSRCommandDelegate> commandDelegate() const;
    std::shared_ptr<TSRCommandDelegateImpl> commandDelegateImpl() const { return commandDelegate_; }
    std::shared_ptr<TSRSettings> settings() const { return settings_; }
    std::shared_ptr<TSRWebViewEngineProtocol> webViewEngine() const { return webViewEngine_; }
    void setWebViewEngine(std::shared_ptr<TSRWebViewEngineProtocol> engine) { webViewEngine_ = std::move(engine); }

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

    const std::string& wwwFolderName() const { return wwwFolderName_; }
    void setWwwFolderName(std::string name) { wwwFolderName_ = std::move(name); }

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

    // Disposes the queue and every plug-in, in that order (what releasing the view controller does).
    virtual void tearDown();

protected:
    virtual void initialize();
    void storePlugin(const std::shared_ptr<TSRPlugin>& plugin, const std::string& className);

    bool initialized_ = false;
    std::shared_ptr<TSRCommandQueue> commandQueue_;
    std::shared_ptr<TSRCommandDelegateImpl> commandDelegate_;
    std::shared_ptr<TSRSettings> settings_ = std::make_shared<TSRSettings>();
    std::shared_ptr<TSRWebViewEngineProtocol> webViewEngine_;
    std::string wwwFolderName_ = "www";
    std::optional<std::string> appScheme_;
    std::string configFile_;
    std::unordered_map<std::string, std::string> pluginsMap_;
    std::vector<std::pair<std::string, std::shared_ptr<TSRPlugin>>> pluginObjects_;
    std::unordered_map<std::string, size_t> pluginIndex_;
    std::vector<std::string> startupPluginNames_;
    bool tornDown_ = false;
};
