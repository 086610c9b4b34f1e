/*
 * Places a phone call for the page and tells it whether the device can place one. Both actions hop
 * from the background runner to the main thread, where the device is asked and the result is sent.
 * The plug-in is held only weakly across the two hops, so if it is gone by then, no call is placed
 * and no result goes out.
 */
#include "CFCallNumber.h"

#include "TSRCommandDelegate.h"
#include "TSRPluginClassRegistry.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"

TSR_REGISTER_PLUGIN(CFCallNumber)

namespace {
bool callingAvailable() { return platform::Device::current().canOpenURL(*platform::Url::parse("tel://")); }
}  // namespace

CFCallNumber::CFCallNumber() {
    registerAction("callNumber", &CFCallNumber::callNumber);
    registerAction("isCallSupported", &CFCallNumber::isCallSupported);
}

std::optional<std::string> CFCallNumber::telURLText(const std::string& number) {
    if (number.empty()) return std::nullopt;
    // The number is escaped before the prefix test, and the test matches lower-case "tel:" at
    // position 0 only. "123 456" becomes "123%20456" and then "tel:123%20456".
    std::string escaped = platform::percentEncode(number, platform::UrlCharset::Path);
    return escaped.rfind("tel:", 0) == 0 ? escaped : "tel:" + escaped;
}

void CFCallNumber::callNumber(const TSRInvokedUrlCommand& command) {
    auto delegate = commandDelegate();
    if (!delegate) return;
    Json argument = command.argumentAtIndex(0);
    // A page may pass the number as text or as a JSON number: 5551234 is dumped as "5551234".
    // Other kinds, null included, become an empty text, for which telURLText gives nullopt.
    std::string number = argument.is_string() ? argument.get<std::string>()
                         : argument.is_number() ? argument.dump()
                                                : std::string();
    std::weak_ptr<TSRPlugin> weak = weak_from_this();
    auto callbackId = command.callbackId();
    delegate->runInBackground([weak, callbackId, number = std::move(number)] {
        auto text = telURLText(number);
        // Other applications are asked on the main thread.
        platform::dispatchMain([weak, callbackId, text] {
            auto self = weak.lock();
            if (!self) return;
            // This check comes before the look at the number, so without calling support even an
            // empty number is answered with NoFeatureCallSupported.
            if (!callingAvailable()) {
                self->sendResult(TSRPluginResult::resultWithStatusMessageAsString(TSRCommandStatus_ERROR,
                                                                                  "NoFeatureCallSupported"),
                                 callbackId);
                return;
            }
            auto url = text ? platform::Url::parse(*text) : std::nullopt;
            if (url && platform::Device::current().openURL(*url))
                self->sendResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK), callbackId);
            else
                self->sendResult(TSRPluginResult::resultWithStatusMessageAsString(TSRCommandStatus_ERROR,
                                                                                  "CouldNotCallPhoneNumber"),
                                 callbackId);
        });
    });
}

void CFCallNumber::isCallSupported(const TSRInvokedUrlCommand& command) {
    auto delegate = commandDelegate();
    if (!delegate) return;
    std::weak_ptr<TSRPlugin> weak = weak_from_this();
    auto callbackId = command.callbackId();
    delegate->runInBackground([weak, callbackId] {
        platform::dispatchMain([weak, callbackId] {
            // The status is OK whether or not calls are possible; the answer is in the boolean.
            if (auto self = weak.lock())
                self->sendResult(TSRPluginResult::resultWithStatusMessageAsBool(TSRCommandStatus_OK, callingAvailable()),
                                 callbackId);
        });
    });
}
