// The one JSON value type used across the bridge and the whole system.
// Objects keep insertion order; the binary subtype carries decoded ArrayBuffers.
#pragma once
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;
using Bytes = Json::binary_t;

// Compact JSON text that never throws: invalid UTF-8 is replaced instead of failing.
std::string tsrDumpCompact(const Json& value);
