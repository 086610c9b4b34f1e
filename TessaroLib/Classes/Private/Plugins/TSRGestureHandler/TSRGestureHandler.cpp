/*
 * Puts a long-press recognizer on the web view's content when the settings ask for it. The first
 * setting switches the recognizer on; the second only shortens its press time from 0.45 to 0.15
 * seconds. The target is the first child of the first scroll view directly under the web view, so
 * these views must exist before applyLongPressFix runs.
 */
#include "TSRGestureHandler.h"

#include "TSRCommandDelegate.h"
#include "TSRPluginClassRegistry.h"
#include "platform/Log.h"
#include "platform/WebView.h"

TSR_REGISTER_PLUGIN(TSRGestureHandler)

bool TSRGestureHandler::textReadsAsTrue(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\v' || text[i] == '\f'))
        ++i;
    // After the sign and leading zeros one character decides: "+007" and "Yes" are true, while
    // "0", "no" and "0.5" are false.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    if (i == text.size()) return false;
    char c = text[i];
    return c == 'y' || c == 'Y' || c == 't' || c == 'T' || (c >= '1' && c <= '9');
}

bool TSRGestureHandler::valueReadsAsTrue(const Json& value) {
    if (value.is_string()) return textReadsAsTrue(value.get_ref<const std::string&>());
    if (value.is_boolean()) return value.get<bool>();
    // Unlike the text "0.5", the number 0.5 counts as true.
    if (value.is_number()) return value.get<double>() != 0;
    return false;
}

void TSRGestureHandler::applyLongPressFix() {
    auto delegate = commandDelegate();
    auto settings = delegate ? delegate->settings() : nullptr;
    if (!settings) return;
    // Without the long-press preference the 3D-touch one is not considered at all.
    if (!valueReadsAsTrue(settings->tessaroSettingForKey("suppresseslongpressgesture"))) return;

    platform::View::LongPress recognizer;
    recognizer.minimumPressDuration = 0.45f;
    recognizer.allowableMovement = 200;
    // A short press catches 3D-touch presses too, at the cost of some click handlers.
    if (valueReadsAsTrue(settings->tessaroSettingForKey("suppresses3dtouchgesture")))
        recognizer.minimumPressDuration = 0.15f;

    auto web = webView();
    if (!web || web->subviews().empty()) {
        platform::log("No webview subviews found, not applying the longpress fix.");
        return;
    }
    for (const auto& subview : web->subviews()) {
        if (!subview->isScrollView()) continue;
        if (subview->subviews().empty()) {
            platform::log("No content view in the webview's scroll view, not applying the longpress fix.");
            return;
        }
        subview->subviews().front()->addLongPressRecognizer(recognizer);
        // Reached only once the recognizer is attached; the early returns leave lpgr_ as it was.
        lpgr_ = recognizer;
        return;
    }
}
