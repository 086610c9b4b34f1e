#include "AppAvailability.h"

#include "TSRPluginClassRegistry.h"
#include "platform/Device.h"

TSR_REGISTER_PLUGIN(AppAvailability)

AppAvailability::AppAvailability() { registerAction("checkAvailability", &AppAvailability::checkAvailability); }

void AppAvailability::checkAvailability(const TSRInvokedUrlCommand& command) {
    // A text that is not an absolute URL (a bare scheme without ":", one with spaces) names no
    // application that can be opened.
    auto url = platform::Url::parse(command.stringAt(0));
    const bool available = url && platform::Device::current().canOpenURL(*url);
    sendResult(TSRPluginResult::resultWithStatusMessageAsBool(available ? TSRCommandStatus_OK : TSRCommandStatus_ERROR,
                                                              available),
               command.callbackId());
}
