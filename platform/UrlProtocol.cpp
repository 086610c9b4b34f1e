/*
 * Keeps the process-wide list of protocol classes, newest at the end, under one mutex, and
 * searches it for a class that accepts a request.
 */
#include "platform/UrlProtocol.h"

#include <algorithm>
#include <mutex>

namespace platform {
namespace {
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}
std::vector<UrlProtocolClass>& classes() {
    static std::vector<UrlProtocolClass> list;
    return list;
}
}  // namespace

void UrlProtocolRegistry::registerClass(UrlProtocolClass protocolClass) {
    std::lock_guard lock(registryMutex());
    auto& list = classes();
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& c) { return c.name == protocolClass.name; }),
               list.end());
    list.push_back(std::move(protocolClass));
}

void UrlProtocolRegistry::unregisterClass(const std::string& name) {
    std::lock_guard lock(registryMutex());
    auto& list = classes();
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& c) { return c.name == name; }), list.end());
}

std::optional<UrlProtocolClass> UrlProtocolRegistry::classForRequest(const UrlLoadRequest& request) {
    std::vector<UrlProtocolClass> copy;
    {
        // The callbacks run on a copy, outside the lock, so they may register or unregister
        // classes themselves without deadlocking on the non-recursive mutex. A class unregistered
        // during the search can still be returned.
        std::lock_guard lock(registryMutex());
        copy = classes();
    }
    // Walks backwards to ask the newest first; a class without canInitWithRequest is skipped.
    for (auto it = copy.rbegin(); it != copy.rend(); ++it)
        if (it->canInitWithRequest && it->canInitWithRequest(request)) return *it;
    return std::nullopt;
}

}  // namespace platform
