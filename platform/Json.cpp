/*
 * Writes JSON values on one line, leaving non-ASCII characters unescaped.
 */
#include "platform/Json.h"

std::string tsrDumpCompact(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}
