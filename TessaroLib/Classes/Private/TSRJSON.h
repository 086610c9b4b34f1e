// JSON text helpers of the bridge; each logs its failure and answers null.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/Json.h"

// Arrays give compact text, dictionaries indented text; nullopt (after a log line) when it cannot be serialised.
std::optional<std::string> tsr_JSONString(const Json& value);
// Parses an array or object; null (after a log line) for anything else.
Json tsr_JSONObject(std::string_view text);
// Parses any JSON value, a bare scalar included; null (after a log line) when it does not parse.
Json tsr_JSONFragment(std::string_view text);

// Appends the compact JSON text of a value; text that is not UTF-8 is logged and its bad bytes replaced.
void tsrAppendJSONValue(const Json& value, std::string& out);
// before + the compact JSON text of the value + after, built in the buffer of the value's largest
// string (the value itself or a direct member) when that is large and needs no escaping; the
// value is left unspecified.
std::string tsrJSONTextBetween(Json&& value, std::string_view before, std::string_view after);
// Compact JSON text cut to its first 1024 characters followed by "[...]" when longer.
std::string tsrTruncatedJSON(const Json& value);
