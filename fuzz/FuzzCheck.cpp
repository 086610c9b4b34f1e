/*
 * Swaps the platform's log sink for one that discards its input.
 */
#include "FuzzCheck.h"

#include "platform/Log.h"

void fuzz::quietLogs() {
    platform::setLogSink([](std::string_view) {});
}
