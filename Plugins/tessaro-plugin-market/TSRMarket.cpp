/*
 * Turns the application id the page passes into a store URL and asks the device to open it. The
 * text is built on a background task, then the main thread parses and opens it and answers the
 * command.
 */
#include "TSRMarket.h"

#include "TSRCommandDelegate.h"
#include "TSRPluginClassRegistry.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"

TSR_REGISTER_PLUGIN(TSRMarket)

TSRMarket::TSRMarket() { registerAction("open", &TSRMarket::open); }

std::string TSRMarket::storeURLText(const std::string& applicationId) {
    // The id is one path segment: escaped, so that no id can change the rest of the URL.
    std::string url = "itms-apps://";
    url.append(kStoreHost).append("/app/");
    url.append(platform::percentEncode(applicationId, platform::UrlCharset::PathComponent));
    return url;
}

void TSRMarket::open(const TSRInvokedUrlCommand& command) {
    auto delegate = commandDelegate();
    if (!delegate) return;
    Json argument = command.argumentAtIndex(0);
    if (!argument.is_string() && !argument.is_number()) {
        sendResult(TSRPluginResult::resultWithStatusMessageAsString(TSRCommandStatus_ERROR,
                                                                    "Invalid application id: null was found"),
                   command.callbackId());
        return;
    }
    // A number is turned into its JSON text, so 123456789 and "123456789" give the same URL.
    std::string id = argument.is_string() ? argument.get<std::string>() : argument.dump();
    // The tasks hold the plugin weakly: if it is gone by the time the main-thread part runs,
    // nothing is opened and no result is sent.
    std::weak_ptr<TSRPlugin> weak = weak_from_this();
    auto callbackId = command.callbackId();
    delegate->runInBackground([weak, callbackId, id = std::move(id)] {
        std::string text = storeURLText(id);
        platform::dispatchMain([weak, callbackId, text] {
            auto self = weak.lock();
            if (!self) return;
            auto url = platform::Url::parse(text);
            // A parse or open failure is only logged; the page gets OK once the attempt is made.
            if (!url || !platform::Device::current().openURL(*url)) TSRLog("Could not open the store page %s", text.c_str());
            self->sendResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK), callbackId);
        });
    });
}
