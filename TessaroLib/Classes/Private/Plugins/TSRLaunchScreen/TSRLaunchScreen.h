// The launch-screen plug-in: lets the page show or hide the launch screen (no result is sent).
#pragma once
#include "TSRPlugin.h"

class TSRLaunchScreen : public TSRPlugin {
public:
    TSR_PLUGIN_CLASS(TSRLaunchScreen)
    TSRLaunchScreen();
    void show(const TSRInvokedUrlCommand& command);
    void hide(const TSRInvokedUrlCommand& command);
};
