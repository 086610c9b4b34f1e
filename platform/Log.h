// The system-log sink: every log line of the shell and its plug-ins goes here.
// Lines go to stderr unless a listener (a test, the headless runner) takes them.
#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace platform {

void log(std::string_view line);

// Replaces where log lines go; an empty function restores stderr. Returns the previous sink.
using LogSink = std::function<void(std::string_view)>;
LogSink setLogSink(LogSink sink);

}  // namespace platform

// printf-style formatting of the log texts that the shell quotes ("%@" is written as "%s" here).
std::string tsrFormat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

#define TSRLog(...) ::platform::log(tsrFormat(__VA_ARGS__))
