// Results for a command's callback id, which is null when the page sent none.
#pragma once
#include <optional>
#include <string>

#include "TSRCommandDelegate.h"

inline constexpr const char* kTSRInvalidCallbackIdMessage = "Invalid callback id received by sendPluginResult";

// sendPluginResult for the id; a null id is refused the way an invalid one is, with its log line.
void tsrSendPluginResult(TSRCommandDelegate& delegate, const TSRPluginResult& result,
                         const std::optional<std::string>& callbackId);
void tsrSendPluginResult(TSRCommandDelegate& delegate, TSRPluginResult&& result,
                         const std::optional<std::string>& callbackId);
