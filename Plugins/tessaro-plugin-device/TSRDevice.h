// The device plug-in: answers getDeviceInfo with the seven facts of the device the app runs on
// (maker, hardware model, platform, system version, installation identifier, framework version,
// virtual or not).
#pragma once
#include <string>

#include "TSRPlugin.h"

// The user-defaults key of the installation identifier.
inline constexpr const char* kTSRUUIDDefaultsKey = "TSRUUID";

class TSRDevice : public TSRPlugin {
public:
    TSR_PLUGIN_CLASS(TSRDevice)
    TSRDevice();

    void getDeviceInfo(const TSRInvokedUrlCommand& command);

    // Exactly the seven keys the page gets.
    Json deviceProperties() const;
    // Kept in the user defaults; made once per installation.
    static std::string uniqueAppInstanceIdentifier();
    static std::string tessaroVersion();
    static bool isVirtual() { return false; }
    // The hardware model identifier of the device (its machine name).
    static std::string modelVersion();
};
