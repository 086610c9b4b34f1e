/*
 * Turns a set of network conditions into the reachability flags word and passes changes on to the
 * references that asked for them. simulate() stores new conditions and notifies the observers; a
 * scheduled ReachabilityRef then reads the flags again and calls its callback. References hold the
 * monitor weakly, so they may outlive it and then fail to read or schedule.
 */
#include "platform/NetworkMonitor.h"

#include "platform/Device.h"

namespace platform {

uint32_t NetworkConditions::flags() const {
    using namespace reachability;
    // Without a network the other fields are ignored. Cellular with connectionRequired gives 0x2 |
    // 0x40000 | 0x4 = 0x40006.
    if (type == Type::None) return 0;
    uint32_t f = kReachable;
    if (type == Type::Cellular) f |= kIsWWAN;
    if (connectionRequired) f |= kConnectionRequired;
    if (onDemand) f |= kConnectionOnDemand;
    if (onTraffic) f |= kConnectionOnTraffic;
    if (interventionRequired) f |= kInterventionRequired;
    return f;
}

std::optional<NetworkConditions::Type> NetworkConditions::typeFromName(const std::string& name) {
    if (name == "wifi") return Type::Wifi;
    if (name == "cellular") return Type::Cellular;
    if (name == "none") return Type::None;
    return std::nullopt;
}

std::string NetworkConditions::radioConstant(const std::string& name) {
    static const std::string prefix = "CTRadioAccessTechnology";
    return name.starts_with(prefix) ? name : prefix + name;
}

bool ReachabilityRef::getFlags(uint32_t& flags) const {
    // The read fails when the monitor is gone or has no flags to give; the caller's variable is
    // then left untouched.
    auto monitor = monitor_.lock();
    auto read = monitor ? monitor->flags() : std::nullopt;
    if (!read) return false;
    flags = *read;
    return true;
}

bool ReachabilityRef::setCallback(Callback callback, void* info) {
    callback_ = callback;
    // Removing the callback also forgets its context, but the reference stays scheduled.
    info_ = callback ? info : nullptr;
    return true;
}

bool ReachabilityRef::schedule() {
    auto monitor = monitor_.lock();
    if (!monitor) return false;
    // The new token replaces an earlier one, so scheduling twice still gives one call per change.
    // The observer's use of this relies on token_ being dropped with the reference.
    token_ = monitor->observe([this] {
        if (!callback_) return;
        uint32_t flags = 0;
        // Flags that cannot be read are reported as 0, the same word as for no network.
        if (!getFlags(flags)) flags = 0;
        callback_(*this, flags, info_);
    });
    return true;
}

void ReachabilityRef::unschedule() { token_.reset(); }

std::unique_ptr<ReachabilityRef> NetworkMonitor::createWithName(const std::string& host) {
    if (host.empty()) return nullptr;
    return std::make_unique<ReachabilityRef>(weak_from_this());
}

std::unique_ptr<ReachabilityRef> NetworkMonitor::createWithAddress() {
    return std::make_unique<ReachabilityRef>(weak_from_this());
}

std::optional<uint32_t> NetworkMonitor::flags() const {
    // Until something is simulated, the default conditions apply: Wi-Fi, which gives 0x2.
    return simulated_.value_or(NetworkConditions{}).flags();
}

std::optional<std::string> NetworkMonitor::radioAccessTechnology() const {
    if (!simulated_ || simulated_->type != NetworkConditions::Type::Cellular) return std::nullopt;
    return simulated_->radio;
}

void NetworkMonitor::simulate(NetworkConditions conditions) {
    // The conditions are stored first because observers read them back through flags() while being
    // notified.
    simulated_ = std::move(conditions);
    changed();
}

std::shared_ptr<void> NetworkMonitor::observe(std::function<void()> observer) {
    return observers_.add(std::move(observer));
}

void NetworkMonitor::changed() {
    observers_.notify();
}

}  // namespace platform
