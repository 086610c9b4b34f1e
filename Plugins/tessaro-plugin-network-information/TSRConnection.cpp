/*
 * Keeps the page told of the connection type. Initialisation works out the type from a
 * reachability object, starts its notifier and subscribes to notifications; a reachability change
 * then runs through updateConnectionType and updateReachability, which recompute the type and send
 * it when it differs from the stored one. The page's callback id comes from getConnectionInfo and
 * is kept for later results. The notifier is stopped in the background and restarted on return,
 * with a fresh comparison.
 */
#include "TSRConnection.h"

#include "TSRCommandDelegate.h"
#include "TSRPluginClassRegistry.h"
#include "platform/Device.h"

TSR_REGISTER_PLUGIN(TSRConnection)

TSRConnection::TSRConnection() { registerAction("getConnectionInfo", &TSRConnection::getConnectionInfo); }

// The observers capture a raw this, so they must be removed before the object goes.
TSRConnection::~TSRConnection() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

std::string TSRConnection::connectionType() const {
    std::lock_guard lock(mutex_);
    return connectionType_;
}

void TSRConnection::setConnectionType(std::string type) {
    std::lock_guard lock(mutex_);
    connectionType_ = std::move(type);
}

std::shared_ptr<TSRReachability> TSRConnection::internetReach() const {
    std::lock_guard lock(mutex_);
    return internetReach_;
}

void TSRConnection::pluginInitialize() {
    setConnectionType("none");
    auto reach = TSRReachability::reachabilityForInternetConnection();
    {
        std::lock_guard lock(mutex_);
        internetReach_ = reach;
    }
    // The type is stored before the notifier starts, so the first change notification is compared
    // with a computed value and not with the "none" set above.
    setConnectionType(w3cConnectionTypeFor(reach));
    if (reach) reach->startNotifier();
    auto& center = platform::NotificationCenter::defaultCenter();
    auto update = [this](const platform::Notification& n) { updateConnectionType(n); };
    center.addObserver(this, kReachabilityChangedNotification, update);
    center.addObserver(this, kRadioAccessTechnologyDidChangeNotification, update);
    center.addObserver(this, platform::notifications::kDidEnterBackground,
                       [this](const platform::Notification&) { onPause(); });
    center.addObserver(this, platform::notifications::kWillEnterForeground,
                       [this](const platform::Notification&) { onResume(); });
}

void TSRConnection::getConnectionInfo(const TSRInvokedUrlCommand& command) {
    callbackId_ = command.callbackId().value_or("");
    sendPluginResult();
}

void TSRConnection::sendPluginResult() {
    auto result = TSRPluginResult::resultWithStatusMessageAsString(TSRCommandStatus_OK, connectionType());
    // Keeps the page's callback open, since later changes are sent on the same id.
    result.setKeepCallbackAsBool(true);
    // Before the first getConnectionInfo there is no callback, and the delegate drops the result.
    if (auto delegate = commandDelegate()) delegate->sendPluginResult(result, callbackId_);
}

bool TSRConnection::isCellularConnection(const std::string& type) {
    return type == "2g" || type == "3g" || type == "4g" || type == "cellular";
}

std::string TSRConnection::w3cConnectionTypeFor(const std::shared_ptr<TSRReachability>& reachability) const {
    // A null object counts as not reachable, so the cases below that use the pointer never see
    // null.
    const TSRNetworkStatus status = reachability ? reachability->currentReachabilityStatus() : TSRNotReachable;
    switch (status) {
        case TSRNotReachable:
            return "none";
        case TSRReachableViaWiFi:
            // networkStatusForFlags can report Wi-Fi for a link that would come up on demand;
            // while a connection is still required, the answer is "none".
            return reachability->connectionRequired() ? "none" : "wifi";
        case TSRReachableViaWWAN: {
            if (reachability->connectionRequired()) return "none";
            if (!platform::systemVersionAtLeast("7.0")) return "cellular";
            auto radio = platform::Device::hasCurrent()
                             ? platform::Device::current().network().radioAccessTechnology()
                             : std::nullopt;
            if (!radio) return "cellular";
            static const std::string p = "CTRadioAccessTechnology";
            for (const char* r : {"GPRS", "Edge"})
                if (*radio == p + r) return "2g";
            for (const char* r : {"WCDMA", "HSDPA", "HSUPA", "CDMA1x", "CDMAEVDORev0", "CDMAEVDORevA", "CDMAEVDORevB",
                                  "eHRPD"})
                if (*radio == p + r) return "3g";
            // A radio name that is not listed ends as "cellular": "CTRadioAccessTechnologyLTE"
            // gives "4g", "CTRadioAccessTechnologyNR" gives "cellular".
            if (*radio == p + "LTE") return "4g";
            return "cellular";
        }
    }
    return "unknown";
}

void TSRConnection::updateConnectionType(const platform::Notification& notification) {
    if (auto reach = std::any_cast<std::shared_ptr<TSRReachability>>(&notification.object); reach && *reach)
        updateReachability(*reach);
}

// With a null pointer the stored type is sent again without recomputing.
void TSRConnection::updateReachability(const std::shared_ptr<TSRReachability>& reachability) {
    if (reachability) {
        std::string type = w3cConnectionTypeFor(reachability);
        if (type == connectionType()) return;  // repeated notifications with the same type
        setConnectionType(std::move(type));
    }
    sendPluginResult();
}

void TSRConnection::onPause() {
    if (auto reach = internetReach()) reach->stopNotifier();
}

void TSRConnection::onResume() {
    auto reach = internetReach();
    if (reach) reach->startNotifier();
    // Changes made while the notifier was stopped were not announced, so the status is read again
    // here.
    updateReachability(reach);
}
