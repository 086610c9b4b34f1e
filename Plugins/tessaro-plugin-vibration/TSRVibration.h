// Vibration: the device's short vibration, whatever duration the page asks for.
#pragma once
#include "TSRPlugin.h"

class TSRVibration : public TSRPlugin {
public:
    TSR_PLUGIN_CLASS(TSRVibration)
    TSRVibration();

    void vibrate(const TSRInvokedUrlCommand& command);
};
