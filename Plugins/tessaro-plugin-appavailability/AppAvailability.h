// Whether another application can be opened: asks the device about a URL or "scheme://" text.
#pragma once
#include "TSRPlugin.h"

class AppAvailability : public TSRPlugin {
public:
    TSR_PLUGIN_CLASS(AppAvailability)
    AppAvailability();

    void checkAvailability(const TSRInvokedUrlCommand& command);
};
