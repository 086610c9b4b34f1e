/*
 * A process-wide table maps class names to factories under one mutex; registering a name again
 * replaces its factory, and creating an unknown name gives null.
 */
#include "TSRPluginClassRegistry.h"

#include <mutex>
#include <unordered_map>

#include "TSRPlugin.h"

namespace {
struct Table {
    std::mutex mutex;
    std::unordered_map<std::string, TSRPluginClassRegistry::Factory> factories;
};
Table& table() {
    static Table t;
    return t;
}
}  // namespace

void TSRPluginClassRegistry::registerClass(const std::string& className, Factory factory) {
    std::lock_guard lock(table().mutex);
    table().factories[className] = std::move(factory);
}

bool TSRPluginClassRegistry::hasClass(const std::string& className) {
    std::lock_guard lock(table().mutex);
    return table().factories.count(className) != 0;
}

std::shared_ptr<TSRPlugin> TSRPluginClassRegistry::create(const std::string& className) {
    Factory factory;
    {
        std::lock_guard lock(table().mutex);
        auto it = table().factories.find(className);
        if (it == table().factories.end()) return nullptr;
        // The factory is copied so that it can run after the lock is released, which lets it use
        // the registry itself without deadlocking.
        factory = it->second;
    }
    return factory();
}
