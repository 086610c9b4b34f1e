/*
 * Checks and converts what the page passes for a toast, then leaves drawing and timing to the
 * toast namespace. A show that fails a check answers with an error and goes no further; one that
 * passes hands its callback id on, because the tap or time-out is reported later through that same
 * id. A hide answers on its own callback.
 */
#include "Toast.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "TSRCommandDelegate.h"
#include "TSRPluginClassRegistry.h"
#include "TSRSettings.h"
#include "ToastView+Toast.h"
#include "platform/WebView.h"

TSR_REGISTER_PLUGIN(Toast)

Toast::Toast() {
    registerAction("show", &Toast::show);
    registerAction("hide", &Toast::hide);
}

// A JSON number is cut to whole milliseconds, so 1500.9 gives 1500, as does the text "1500ms".
// Null, which stands for a missing duration, gives 0.
long Toast::durationMilliseconds(const Json& duration) {
    if (duration.is_number()) return static_cast<long>(duration.get<double>());
    if (!duration.is_string()) return 0;
    const std::string text = duration.get<std::string>();
    const std::string lower = tsrLowercase(text);
    if (lower == "short") return 2000;
    if (lower == "long") return 4000;
    // Leading white space, a sign and digits, as the system reads an integer from a text.
    errno = 0;
    long value = std::strtol(text.c_str(), nullptr, 10);
    // On overflow strtol returns its own limit and reports the fact only through errno, hence the
    // reset before the call. The sign of that limit picks the bound.
    if (errno == ERANGE) value = value < 0 ? INT_MIN : INT_MAX;
    return std::clamp<long>(value, INT_MIN, INT_MAX);
}

void Toast::show(const TSRInvokedUrlCommand& command) {
    Json options = command.argumentAtIndex(0);
    if (!options.is_object()) options = Json::object();
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = options.find(key);
        if (it == options.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    // A missing position reads as an empty text, which matches none of the three names and is
    // refused.
    auto position = toast::positionFromText(text("position").value_or(""));
    if (!position) {
        sendResult(TSRPluginResult::resultWithStatusMessageAsString(
                       TSRCommandStatus_ERROR, "invalid position. valid options are 'top', 'center' and 'bottom'"),
                   command.callbackId());
        return;
    }
    // A toast of nothing cannot be shown or tapped; the page hears why instead of waiting.
    std::optional<std::string> message = text("message");
    // A number or boolean is shown as its JSON text: 42 as "42", true as "true".
    if (auto it = options.find("message"); !message && it != options.end() && (it->is_number() || it->is_boolean()))
        message = it->dump();
    if (!message) {
        sendResult(TSRPluginResult::resultWithStatusMessageAsString(TSRCommandStatus_ERROR, "message is missing"),
                   command.callbackId());
        return;
    }
    auto web = webView();
    if (!web) {
        sendResult(TSRPluginResult::resultWithStatusMessageAsString(TSRCommandStatus_ERROR, "no web view to show on"),
                   command.callbackId());
        return;
    }
    const double seconds = static_cast<double>(durationMilliseconds(options.value("duration", Json()))) / 1000.0;
    double addPixelsY = 0;
    // Cut toward zero to whole pixels: 10.9 becomes 10 and -10.9 becomes -10.
    if (auto it = options.find("addPixelsY"); it != options.end() && it->is_number())
        addPixelsY = static_cast<double>(static_cast<long>(it->get<double>()));
    Json data = options.contains("data") ? options["data"] : Json();
    Json styling = options.value("styling", Json());
    toast::makeToast(*web, *message, seconds, *position, addPixelsY, data, styling, commandDelegate(),
                     command.callbackId().value_or(""));
    auto result = TSRPluginResult::resultWithStatus(TSRCommandStatus_OK);
    // Without this the OK would close the callback, and the later touch or hide event could not
    // reach the page.
    result.setKeepCallbackAsBool(true);
    sendResult(result, command.callbackId());
}

void Toast::hide(const TSRInvokedUrlCommand& command) {
    toast::hideToast();
    sendResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK), command.callbackId());
}
