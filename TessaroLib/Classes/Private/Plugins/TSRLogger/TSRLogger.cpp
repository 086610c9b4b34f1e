/*
 * Takes a level and a message from the page's command, turns both into text whatever their JSON
 * type, and writes one log line.
 */
#include "TSRLogger.h"

#include "TSRPluginClassRegistry.h"
#include "platform/Log.h"

TSR_REGISTER_PLUGIN(TSRLogger)

TSRLogger::TSRLogger() { registerAction("logLevel", &TSRLogger::logLevel); }

namespace {
// Strings are taken raw, because dumping them would add JSON quotes.
std::string textOf(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return "(null)";
    return tsrDumpCompact(value);
}
}  // namespace

void TSRLogger::logLevel(const TSRInvokedUrlCommand& command) {
    std::string level = textOf(command.argumentAtIndex(0));
    std::string message = textOf(command.argumentAtIndex(1));
    if (level == "LOG")
        platform::log(message);
    else
        TSRLog("%s: %s", level.c_str(), message.c_str());
}
