/*
 * Wraps a platform reachability reference, reads its flags on request and posts a notification
 * when the device reports a change. The device calls back with a raw pointer, so each object
 * enters itself in a shared set while it lives, and the callback looks the pointer up there before
 * using it. liveMutex guards that set.
 */
#include "TSRReachability.h"

#include <mutex>
#include <unordered_set>

#include "platform/Device.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

namespace {
// Live reachability objects, so that a callback context can be told apart from anything else.
std::mutex liveMutex;
std::unordered_set<const void*>& live() {
    static std::unordered_set<const void*> objects;
    return objects;
}
}  // namespace

std::shared_ptr<TSRReachability> TSRReachability::reachabilityWithHostName(const std::string& hostName) {
    if (!platform::Device::hasCurrent()) return nullptr;
    auto ref = platform::Device::current().network().createWithName(hostName);
    return ref ? std::make_shared<TSRReachability>(PassKey{}, std::move(ref)) : nullptr;
}

std::shared_ptr<TSRReachability> TSRReachability::reachabilityWithAddress() {
    if (!platform::Device::hasCurrent()) return nullptr;
    auto ref = platform::Device::current().network().createWithAddress();
    return ref ? std::make_shared<TSRReachability>(PassKey{}, std::move(ref)) : nullptr;
}

std::shared_ptr<TSRReachability> TSRReachability::reachabilityForInternetConnection() {
    return reachabilityWithAddress();
}

TSRReachability::TSRReachability(PassKey, std::unique_ptr<platform::ReachabilityRef> ref) : ref_(std::move(ref)) {
    std::lock_guard lock(liveMutex);
    live().insert(this);
}

TSRReachability::~TSRReachability() {
    stopNotifier();
    std::lock_guard lock(liveMutex);
    live().erase(this);
}

bool TSRReachability::startNotifier() {
    if (!ref_) return false;
    // The callback is set before scheduling, and if it is refused, schedule is not called.
    return ref_->setCallback(&TSRReachability::reachabilityCallback, this) && ref_->schedule();
}

void TSRReachability::stopNotifier() {
    if (!ref_) return;
    ref_->setCallback(nullptr, nullptr);
    ref_->unschedule();
}

void TSRReachability::reachabilityCallback(platform::ReachabilityRef&, uint32_t, void* info) {
    if (!info) {
        TSRLog("info was NULL in ReachabilityCallback");
        return;
    }
    std::shared_ptr<TSRReachability> object;
    {
        std::lock_guard lock(liveMutex);
        // The destructor needs this lock to leave the set, so a listed pointer still has its
        // memory here. lock() gives null when the last owner has already gone, and the object is
        // then left alone.
        if (live().contains(info)) object = static_cast<TSRReachability*>(info)->weak_from_this().lock();
    }
    if (!object) {
        TSRLog("info was wrong class in ReachabilityCallback");
        return;
    }
    // Posted after the lock is released: an observer that creates or destroys a reachability
    // object during the post would otherwise block on liveMutex. The local pointer keeps the
    // object alive meanwhile.
    platform::NotificationCenter::defaultCenter().post(kReachabilityChangedNotification, object.get(), object);
}

TSRNetworkStatus TSRReachability::networkStatusForFlags(uint32_t flags) {
    using namespace platform::reachability;
    if (!(flags & kReachable)) return TSRNotReachable;
    // Later tests override earlier ones. Reachable with a connection required stays not reachable;
    // adding on-demand without intervention makes it Wi-Fi; the WWAN flag then wins over both,
    // even when a connection is still required.
    TSRNetworkStatus status = TSRNotReachable;
    if (!(flags & kConnectionRequired)) status = TSRReachableViaWiFi;
    if ((flags & (kConnectionOnDemand | kConnectionOnTraffic)) && !(flags & kInterventionRequired))
        status = TSRReachableViaWiFi;
    if (flags & kIsWWAN) status = TSRReachableViaWWAN;
    return status;
}

TSRNetworkStatus TSRReachability::currentReachabilityStatus() const {
    uint32_t flags = 0;
    if (!ref_ || !ref_->getFlags(flags)) return TSRNotReachable;
    return networkStatusForFlags(flags);
}

bool TSRReachability::connectionRequired() const {
    uint32_t flags = 0;
    return ref_ && ref_->getFlags(flags) && (flags & platform::reachability::kConnectionRequired);
}
