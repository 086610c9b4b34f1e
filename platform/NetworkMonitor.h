// The device's network as the reachability service sees it: a flags word for the route to the
// internet, the cellular radio access technology, and references that call back on changes.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ObserverList.h"

namespace platform {

namespace reachability {
inline constexpr uint32_t kReachable = 0x2;
inline constexpr uint32_t kConnectionRequired = 0x4;
inline constexpr uint32_t kConnectionOnTraffic = 0x8;
inline constexpr uint32_t kInterventionRequired = 0x10;
inline constexpr uint32_t kConnectionOnDemand = 0x20;
inline constexpr uint32_t kIsWWAN = 0x40000;
}  // namespace reachability

// What the network looks like: the simulated device's state, and what the desktop maps its own onto.
struct NetworkConditions {
    enum class Type { None, Wifi, Cellular } type = Type::Wifi;
    std::optional<std::string> radio;  // "CTRadioAccessTechnologyLTE", ...; cellular only
    bool connectionRequired = false;
    bool onDemand = false;
    bool onTraffic = false;
    bool interventionRequired = false;

    uint32_t flags() const;
    // "wifi", "cellular" or "none" for the type; nullopt for anything else.
    static std::optional<Type> typeFromName(const std::string& name);
    // A radio named the short way ("LTE", "Edge", ...) or by its full constant name.
    static std::string radioConstant(const std::string& name);
};

class NetworkMonitor;

// One reachability reference: reads the flags of its route and, while scheduled, calls its
// callback with the context it was given whenever the network changes.
class ReachabilityRef {
public:
    using Callback = void (*)(ReachabilityRef& ref, uint32_t flags, void* info);
    explicit ReachabilityRef(std::weak_ptr<NetworkMonitor> monitor) : monitor_(std::move(monitor)) {}

    // False when the flags cannot be read.
    bool getFlags(uint32_t& flags) const;
    // A null callback removes it.
    bool setCallback(Callback callback, void* info);
    bool schedule();
    void unschedule();
    bool isScheduled() const { return token_ != nullptr; }

private:
    std::weak_ptr<NetworkMonitor> monitor_;
    Callback callback_ = nullptr;
    void* info_ = nullptr;
    std::shared_ptr<void> token_;
};

class NetworkMonitor : public std::enable_shared_from_this<NetworkMonitor> {
public:
    virtual ~NetworkMonitor() = default;

    // A reference for the route to a host (none for an empty name) or to the zero address.
    std::unique_ptr<ReachabilityRef> createWithName(const std::string& host);
    std::unique_ptr<ReachabilityRef> createWithAddress();

    // The flags word, or nullopt when it cannot be read.
    virtual std::optional<uint32_t> flags() const;
    // The cellular radio in use ("CTRadioAccessTechnologyLTE", ...), or none.
    virtual std::optional<std::string> radioAccessTechnology() const;

    // Sets what the network looks like (the simulated device's state; on the desktop it stands
    // in for the desktop's own until the process ends) and calls every scheduled reference back.
    void simulate(NetworkConditions conditions);
    const std::optional<NetworkConditions>& simulated() const { return simulated_; }

    // Called back on the main thread on every change while the token lives.
    std::shared_ptr<void> observe(std::function<void()> observer);

protected:
    void changed();

private:
    std::optional<NetworkConditions> simulated_;
    ObserverList<> observers_;
};

}  // namespace platform
