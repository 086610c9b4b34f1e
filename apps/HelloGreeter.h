// The example app's own plug-in: answers "greet" with a greeting, so the example shows a
// command answered over the bridge.
#pragma once
#include "TSRPlugin.h"

class HelloGreeter : public TSRPlugin {
public:
    TSR_PLUGIN_CLASS(HelloGreeter)
    HelloGreeter();
    // Argument 0: the name to greet (default "World").
    void greet(const TSRInvokedUrlCommand& command);
};
