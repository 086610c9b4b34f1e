/*
 * Keeps a list of observer entries and hands each posted notification to those whose name and
 * sender match. The mutex guards the list only: post() collects its targets under the lock and
 * runs their handlers after releasing it, so a handler may itself add, remove or post. Such
 * changes to the list count from the next post on.
 */
#include "platform/NotificationCenter.h"

#include <algorithm>

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

void NotificationCenter::addObserver(const std::shared_ptr<const void>& observer, std::string name, Handler handler,
                                     const void* senderFilter) {
    std::lock_guard lock(mutex_);
    // The handler is shared so that a running post() can still call it after its entry is erased.
    // Adding the same observer and name twice makes two entries and two calls.
    entries_.push_back(Entry{observer.get(), observer, true, std::move(name), senderFilter,
                             std::make_shared<Handler>(std::move(handler))});
}

void NotificationCenter::addObserver(const void* observer, std::string name, Handler handler,
                                     const void* senderFilter) {
    std::lock_guard lock(mutex_);
    entries_.push_back(
        Entry{observer, {}, false, std::move(name), senderFilter, std::make_shared<Handler>(std::move(handler))});
}

void NotificationCenter::removeObserver(const void* observer) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return e.identity == observer; });
}

void NotificationCenter::removeObserver(const void* observer, const std::string& name) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return e.identity == observer && e.name == name; });
}

void NotificationCenter::post(const std::string& name, const void* sender, std::any object) {
    struct Target {
        std::shared_ptr<const void> keepAlive;
        std::shared_ptr<Handler> handler;
    };
    std::vector<Target> targets;
    {
        std::lock_guard lock(mutex_);
        // Entries of dead observers are cleared here, whatever their name.
        std::erase_if(entries_, [](const Entry& e) { return e.weak && e.owner.expired(); });
        for (const auto& e : entries_) {
            if (e.name != name) continue;
            if (e.senderFilter && e.senderFilter != sender) continue;
            // The owner may die on another thread after the clearing above, so it is locked and
            // tested again. keepAlive then holds it until the handlers have run.
            Target t{e.weak ? e.owner.lock() : nullptr, e.handler};
            if (e.weak && !t.keepAlive) continue;
            targets.push_back(std::move(t));
        }
    }
    Notification n{name, sender, std::move(object)};
    for (auto& t : targets) (*t.handler)(n);
}

}  // namespace platform
