// The toast plug-in: show puts a short message in a rounded box over the app for a while, at the
// top, centre or bottom; the page hears when it was tapped or went away. hide fades it out.
#pragma once
#include <optional>
#include <string>

#include "TSRPlugin.h"

class Toast : public TSRPlugin {
public:
    TSR_PLUGIN_CLASS(Toast)
    Toast();

    void show(const TSRInvokedUrlCommand& command);
    void hide(const TSRInvokedUrlCommand& command);

    // "short" 2000, "long" 4000 (any case), otherwise the leading integer of the text (0 when
    // there is none), in milliseconds.
    static long durationMilliseconds(const Json& duration);
};
