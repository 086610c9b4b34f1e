// Property lists (XML or binary) read into and written from our JSON value type, through libplist.
#pragma once
#include <optional>
#include <string>

#include "platform/Json.h"

namespace platform {

// nullopt when the file is missing or is not a property list.
std::optional<Json> readPlistFile(const std::string& path);
std::optional<Json> parsePlist(const std::string& data);
// XML property list text of the value.
std::string plistXml(const Json& value);
// Writes the XML form atomically (write-then-rename); false on failure.
bool writePlistFile(const std::string& path, const Json& value);

}  // namespace platform
