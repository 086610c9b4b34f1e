// A fast parse of JSON text into our value type, for the bridge's hot path (command batches).
// Answers nothing for any text it cannot take; the caller then uses the ordinary parser, which
// also gives the error text.
#pragma once
#include <optional>
#include <string_view>

#include "platform/Json.h"

namespace platform {

std::optional<Json> parseJsonFast(std::string_view text);

}  // namespace platform
