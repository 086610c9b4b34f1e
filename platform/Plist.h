// Property lists (XML or binary) read into and written from our JSON value type, through libplist.
#pragma once
#include <optional>
#include <string>

#include "platform/Json.h"

namespace platform {

// nullopt when the file is missing or is not a property list; `what` names the file in the log
// line a damaged one gets ("%s parse error line %ld col %ld").
std::optional<Json> readPlistFile(const std::string& path, const char* what = nullptr);
std::optional<Json> parsePlist(const std::string& data);

// Where a text that is not a property list goes wrong: line (from 1) and column (from 0).
struct PlistErrorPosition {
    long line = 1;
    long column = 0;
};
// For an XML text, the place where it stops being well-formed XML, or its root element when the
// XML is sound but no property list; line 1 column 0 for anything else (a damaged binary list).
PlistErrorPosition plistErrorPosition(const std::string& data);
// XML property list text of the value.
std::string plistXml(const Json& value);
// Writes the XML form atomically (write-then-rename); false on failure.
bool writePlistFile(const std::string& path, const Json& value);

}  // namespace platform
