// Plug-in classes by class name, so config.xml can name the class that serves a service.
#pragma once
#include <functional>
#include <memory>
#include <string>

class TSRPlugin;

class TSRPluginClassRegistry {
public:
    using Factory = std::function<std::shared_ptr<TSRPlugin>()>;

    static void registerClass(const std::string& className, Factory factory);
    static bool hasClass(const std::string& className);
    // A new, not yet initialised instance; nullptr when no class has that name.
    static std::shared_ptr<TSRPlugin> create(const std::string& className);
};

// Makes a plug-in class known by a name; place once in the class's source file.
#define TSR_REGISTER_PLUGIN_AS(Class, Name)                                                   \
    namespace {                                                                               \
    const bool tsrRegistered_##Name = (TSRPluginClassRegistry::registerClass(                 \
                                           #Name, [] { return std::make_shared<Class>(); }),  \
                                       true);                                                 \
    }
#define TSR_REGISTER_PLUGIN(Class) TSR_REGISTER_PLUGIN_AS(Class, Class)
