// The network-information plug-in: the current connection type ("none", "wifi", "cellular", "2g",
// "3g", "4g", "unknown"), answered to getConnectionInfo and sent again on the same callback
// whenever it changes.
#pragma once
#include <memory>
#include <mutex>
#include <string>

#include "TSRPlugin.h"
#include "TSRReachability.h"

inline constexpr const char* kRadioAccessTechnologyDidChangeNotification =
    "CTRadioAccessTechnologyDidChangeNotification";

class TSRConnection : public TSRPlugin {
public:
    TSR_PLUGIN_CLASS(TSRConnection)
    TSRConnection();
    ~TSRConnection() override;

    void pluginInitialize() override;
    void getConnectionInfo(const TSRInvokedUrlCommand& command);
    void sendPluginResult();

    std::string w3cConnectionTypeFor(const std::shared_ptr<TSRReachability>& reachability) const;
    static bool isCellularConnection(const std::string& type);
    void updateConnectionType(const platform::Notification& notification);
    void updateReachability(const std::shared_ptr<TSRReachability>& reachability);
    void onPause();
    void onResume();

    std::string connectionType() const;
    std::shared_ptr<TSRReachability> internetReach() const;

private:
    void setConnectionType(std::string type);

    mutable std::mutex mutex_;  // atomic accessors of the type and the reachability
    std::string connectionType_ = "none";
    std::shared_ptr<TSRReachability> internetReach_;
    std::string callbackId_;
};
