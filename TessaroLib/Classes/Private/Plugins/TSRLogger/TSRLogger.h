// The logger plug-in: lets the page write lines to the native system log.
#pragma once
#include "TSRPlugin.h"

class TSRLogger : public TSRPlugin {
public:
    TSR_PLUGIN_CLASS(TSRLogger)
    TSRLogger();
    // Arguments: level, message. "LOG" writes the message alone; other levels prefix it.
    void logLevel(const TSRInvokedUrlCommand& command);
};
