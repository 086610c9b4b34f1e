// The store page: opens the application's page in the device's store ("itms-apps" URL).
#pragma once
#include <optional>
#include <string>

#include "TSRPlugin.h"

class TSRMarket : public TSRPlugin {
public:
    TSR_PLUGIN_CLASS(TSRMarket)
    TSRMarket();

    void open(const TSRInvokedUrlCommand& command);

    // The store URL text of an application id.
    static std::string storeURLText(const std::string& applicationId);
    static constexpr const char* kStoreHost = "apps.apple.com";
};
