// Suppresses the web view's long-press gesture (text selection, link previews) when the
// preferences ask for it, by placing a long-press recogniser that absorbs it on the page's content view.
#pragma once
#include <optional>
#include <string_view>

#include "TSRPlugin.h"
#include "platform/Json.h"
#include "platform/View.h"

class TSRGestureHandler : public TSRPlugin {
public:
    TSR_PLUGIN_CLASS(TSRGestureHandler)

    void pluginInitialize() override { applyLongPressFix(); }
    void applyLongPressFix();

    // The recogniser installed, if any.
    const std::optional<platform::View::LongPress>& lpgr() const { return lpgr_; }

    // How the platform reads a text as a boolean: after optional blanks, a sign and zeros, true when
    // it goes on with y, Y, t, T or a digit 1 to 9.
    static bool textReadsAsTrue(std::string_view text);
    // A preference value as such a boolean (texts as above, booleans and numbers as themselves).
    static bool valueReadsAsTrue(const Json& value);

private:
    std::optional<platform::View::LongPress> lpgr_;
};
