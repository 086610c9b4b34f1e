/*
 * Forwards a result to the command delegate once the optional callback id is known to hold a
 * value. The rvalue overload passes the result on as an rvalue, so the delegate can take over a
 * large message.
 */
#include "TSRSendResult.h"

#include "platform/Log.h"

void tsrSendPluginResult(TSRCommandDelegate& delegate, const TSRPluginResult& result,
                         const std::optional<std::string>& callbackId) {
    if (callbackId)
        delegate.sendPluginResult(result, *callbackId);
    else
        platform::log(kTSRInvalidCallbackIdMessage);
}

void tsrSendPluginResult(TSRCommandDelegate& delegate, TSRPluginResult&& result,
                         const std::optional<std::string>& callbackId) {
    if (callbackId)
        delegate.sendPluginResult(std::move(result), *callbackId);
    else
        platform::log(kTSRInvalidCallbackIdMessage);
}
