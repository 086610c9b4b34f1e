#include "TSRViewController.h"

#include <filesystem>

#include "TSRCommandDelegateImpl.h"
#include "TSRCommandQueue.h"
#include "TSRConfigParser.h"
#include "TSRPlugin.h"
#include "TSRPluginClassRegistry.h"
#include "TSRTimer.h"
#include "TSRWebViewEngineProtocol.h"
#include "platform/Bundle.h"
#include "platform/Log.h"

TSRViewController::~TSRViewController() {
    if (!tornDown_) TSRViewController::tearDown();
}

void TSRViewController::initialize() {
    if (initialized_) return;
    commandQueue_ = std::make_shared<TSRCommandQueue>(weak_from_this());
    commandDelegate_ = std::make_shared<TSRCommandDelegateImpl>(shared_from_this());
    initialized_ = true;
}

std::shared_ptr<TSRCommandDelegate> TSRViewController::commandDelegate() const { return commandDelegate_; }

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
    if (!std::filesystem::exists(path, ec)) {
        return {std::nullopt,
                tsrFormat("ERROR: %s does not exist. Please run tessaro-ios/bin/tessaro_plist_to_config_xml "
                          "path/to/project.",
                          path.c_str())};
    }
    return {path, {}};
}

void TSRViewController::applyConfiguration(const TSRConfigParser& parser) {
    pluginsMap_.clear();
    for (const auto& [service, className] : parser.pluginsDict()) pluginsMap_[service] = className;
    startupPluginNames_ = parser.startupPluginNames();
    *settings_ = parser.settings();
}

void TSRViewController::storePlugin(const std::shared_ptr<TSRPlugin>& plugin, const std::string& className) {
    plugin->setViewController(weak_from_this());
    plugin->setCommandDelegate(commandDelegate_);
    auto it = pluginIndex_.find(className);
    if (it != pluginIndex_.end()) {
        pluginObjects_[it->second].second = plugin;
    } else {
        pluginIndex_[className] = pluginObjects_.size();
        pluginObjects_.emplace_back(className, plugin);
    }
}

void TSRViewController::registerPlugin(const std::shared_ptr<TSRPlugin>& plugin, const std::string& className) {
    if (!plugin) return;
    storePlugin(plugin, className);
    plugin->pluginInitialize();
}

void TSRViewController::registerPluginWithName(const std::shared_ptr<TSRPlugin>& plugin,
                                               const std::string& pluginName) {
    if (!plugin) return;
    std::string className = plugin->className();
    storePlugin(plugin, className);
    pluginsMap_[tsrLowercase(pluginName)] = className;
    plugin->pluginInitialize();
}

std::shared_ptr<TSRPlugin> TSRViewController::pluginObjectForClass(const std::string& className) const {
    auto it = pluginIndex_.find(className);
    return it == pluginIndex_.end() ? nullptr : pluginObjects_[it->second].second;
}

std::shared_ptr<TSRPlugin> TSRViewController::getCommandInstance(const std::string& pluginName) {
    auto mapped = pluginsMap_.find(tsrLowercase(pluginName));
    if (mapped == pluginsMap_.end()) return nullptr;
    const std::string className = mapped->second;  // a copy: initialising a plug-in may change the map
    if (auto existing = pluginObjectForClass(className)) return existing;

    std::shared_ptr<TSRPlugin> plugin = TSRPluginClassRegistry::create(className);
    if (!plugin) {
        // Classes may also be known under the executable-qualified name.
        auto bundle = platform::Bundle::mainBundle();
        Json executable = bundle ? bundle->objectForInfoDictionaryKey("CFBundleExecutable") : Json();
        if (executable.is_string())
            plugin = TSRPluginClassRegistry::create(executable.get<std::string>() + "." + className);
    }
    if (!plugin) {
        TSRLog("TSRPlugin class %s (pluginName: %s) does not exist.", className.c_str(), pluginName.c_str());
        return nullptr;
    }
    plugin->initWithWebViewEngine(webViewEngine_);
    registerPlugin(plugin, className);
    return plugin;
}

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
        getCommandInstance(name);
        TSRTimer::stop(name);
    }
    TSRTimer::stop("TotalPluginStartup");
}

void TSRViewController::tearDown() {
    if (tornDown_) return;
    tornDown_ = true;
    if (commandQueue_) commandQueue_->dispose();
    for (auto& entry : pluginObjects_) entry.second->dispose();
    pluginObjects_.clear();
    pluginIndex_.clear();
}
