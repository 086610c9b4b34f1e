// The application icon badge: sets, reads and clears the device's badge number, checks and asks
// for the notification permission it needs, and keeps the page's badge options in the user defaults.
#pragma once
#include "TSRPlugin.h"

class APPBadge : public TSRPlugin {
public:
    TSR_PLUGIN_CLASS(APPBadge)
    APPBadge();

    void load(const TSRInvokedUrlCommand& command);
    void save(const TSRInvokedUrlCommand& command);
    void clear(const TSRInvokedUrlCommand& command);
    void set(const TSRInvokedUrlCommand& command);
    void get(const TSRInvokedUrlCommand& command);
    void check(const TSRInvokedUrlCommand& command);
    void request(const TSRInvokedUrlCommand& command);

    static constexpr const char* kConfigKey = "APPBadgeConfigKey";
};
