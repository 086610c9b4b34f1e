/*
 * Feeds started location managers from one process-wide source that holds a position or a failure.
 * Setting the source queues a main-loop task for each registered manager, which then reads the
 * source afresh in deliver and tells its delegate. The mutex guards the source and its listener
 * list, and is released before a delegate runs.
 */
#include "platform/Location.h"

#include <mutex>

#include "platform/Authorization.h"
#include "platform/Dispatch.h"

namespace platform {
namespace {
struct Source {
    std::optional<Location> position;
    std::optional<std::string> failure;
    std::vector<std::weak_ptr<LocationManager>> listeners;
};
std::mutex mutex;
Source& source() {
    static Source state;
    return state;
}

// Works on a copy of the list, so the mutex is free again before tasks are queued. Calling
// startUpdatingLocation on a manager that is already updating adds no second entry; it only queues
// another deliver.
void notifyListeners() {
    std::vector<std::weak_ptr<LocationManager>> listeners;
    {
        std::lock_guard lock(mutex);
        std::erase_if(source().listeners, [](const auto& weak) { return weak.expired(); });
        listeners = source().listeners;
    }
    for (const auto& weak : listeners)
        dispatchMain([weak] {
            if (auto manager = weak.lock(); manager && manager->isUpdating()) manager->startUpdatingLocation();
        });
}
}  // namespace

void LocationManager::requestWhenInUseAuthorization() { Authorization::request("location"); }

void LocationManager::startUpdatingLocation() {
    if (!updating_) {
        updating_ = true;
        std::lock_guard lock(mutex);
        source().listeners.push_back(weak_from_this());
    }
    // A weak pointer lets the manager die, and the second check of updating_ lets it be stopped,
    // before the task runs; either way nothing is reported.
    std::weak_ptr<LocationManager> weak = weak_from_this();
    dispatchMain([weak] {
        if (auto manager = weak.lock(); manager && manager->updating_) manager->deliver();
    });
}

void LocationManager::stopUpdatingLocation() {
    updating_ = false;
    std::lock_guard lock(mutex);
    std::erase_if(source().listeners, [this](const auto& weak) {
        auto manager = weak.lock();
        return !manager || manager.get() == this;
    });
}

void LocationManager::deliver() {
    auto listener = delegate.lock();
    if (!listener) return;
    if (Authorization::status("location") == AuthorizationStatus::Denied) {
        listener->locationManagerDidFailWithError(*this, "The user has denied this application access to the location.");
        return;
    }
    // Copied out under the lock because the delegate may call startUpdatingLocation or
    // stopUpdatingLocation, which take this same non-recursive mutex. With neither value set,
    // nothing is reported and the manager waits for the next source change.
    std::optional<Location> position;
    std::optional<std::string> failure;
    {
        std::lock_guard lock(mutex);
        position = source().position;
        failure = source().failure;
    }
    if (failure)
        listener->locationManagerDidFailWithError(*this, *failure);
    else if (position)
        listener->locationManagerDidUpdateLocations(*this, {*position});
}

void LocationManager::setSourcePosition(Location location) {
    {
        std::lock_guard lock(mutex);
        source().position = location;
        // Position and failure replace each other, so deliver finds at most one of them.
        source().failure.reset();
    }
    notifyListeners();
}

void LocationManager::setSourceFailure(std::string error) {
    {
        std::lock_guard lock(mutex);
        source().failure = std::move(error);
        source().position.reset();
    }
    notifyListeners();
}

void LocationManager::resetSource() {
    std::lock_guard lock(mutex);
    source() = Source{};
}

}  // namespace platform
