/*
 * Keeps one process-wide table of running tasks, each an identifier mapped to its expiry handler,
 * behind a mutex. A task leaves it through end, which drops the handler unrun, or through
 * expireAll, which empties the table and then calls the handlers. Both move handlers out first, so
 * none runs under the lock.
 */
#include "platform/BackgroundTask.h"

#include <map>
#include <mutex>
#include <vector>

namespace platform {
namespace {
struct Registry {
    std::mutex mutex;
    // Starts at 1 because 0 is kInvalidBackgroundTask.
    BackgroundTaskIdentifier next = 1;
    std::map<BackgroundTaskIdentifier, std::function<void()>> tasks;
};
Registry& registry() {
    static Registry r;
    return r;
}
}  // namespace

BackgroundTaskIdentifier BackgroundTasks::begin(std::string, std::function<void()> expirationHandler) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    BackgroundTaskIdentifier id = r.next++;
    r.tasks[id] = std::move(expirationHandler);
    return id;
}

void BackgroundTasks::end(BackgroundTaskIdentifier identifier) {
    if (identifier == kInvalidBackgroundTask) return;
    auto& r = registry();
    std::function<void()> handler;
    {
        std::lock_guard lock(r.mutex);
        auto it = r.tasks.find(identifier);
        if (it == r.tasks.end()) return;
        handler = std::move(it->second);
        r.tasks.erase(it);
    }
    // The handler (and what it holds) goes outside the lock.
}

size_t BackgroundTasks::running() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.tasks.size();
}

size_t BackgroundTasks::expireAll() {
    auto& r = registry();
    std::vector<std::function<void()>> handlers;
    {
        std::lock_guard lock(r.mutex);
        for (auto& [id, handler] : r.tasks) handlers.push_back(std::move(handler));
        r.tasks.clear();
    }
    // A handler may call end on its own identifier here: the lock is free and the entry already
    // gone, so that call does nothing.
    for (auto& handler : handlers)
        if (handler) handler();
    // Tasks with an empty handler count too.
    return handlers.size();
}

}  // namespace platform
