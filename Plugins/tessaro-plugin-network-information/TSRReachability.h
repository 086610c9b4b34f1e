// One reachability reference of the device's network: its flags reduced to a status (not
// reachable, cellular, Wi-Fi), and a "kNetworkReachabilityChangedNotification" when they change.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/NetworkMonitor.h"

inline constexpr const char* kReachabilityChangedNotification = "kNetworkReachabilityChangedNotification";

enum TSRNetworkStatus : int { TSRNotReachable = 0, TSRReachableViaWWAN = 1, TSRReachableViaWiFi = 2 };

class TSRReachability : public std::enable_shared_from_this<TSRReachability> {
    struct PassKey {};

public:
    // Null when the device cannot make a reference for the route.
    static std::shared_ptr<TSRReachability> reachabilityWithHostName(const std::string& hostName);
    static std::shared_ptr<TSRReachability> reachabilityWithAddress();
    // The route to the zero IPv4 address (0.0.0.0, port 0): the internet in general.
    static std::shared_ptr<TSRReachability> reachabilityForInternetConnection();

    TSRReachability(PassKey, std::unique_ptr<platform::ReachabilityRef> ref);
    ~TSRReachability();
    TSRReachability(const TSRReachability&) = delete;
    TSRReachability& operator=(const TSRReachability&) = delete;

    bool startNotifier();
    void stopNotifier();
    TSRNetworkStatus currentReachabilityStatus() const;
    bool connectionRequired() const;
    static TSRNetworkStatus networkStatusForFlags(uint32_t flags);

    // What the device calls on a change; `info` is the context given with the callback.
    static void reachabilityCallback(platform::ReachabilityRef& ref, uint32_t flags, void* info);

private:
    std::unique_ptr<platform::ReachabilityRef> ref_;
};
