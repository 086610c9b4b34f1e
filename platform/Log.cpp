/*
 * Sends each log line to the installed sink, or to stderr with a newline added when there is none.
 * One mutex covers both the call to the sink and its replacement.
 */
#include "platform/Log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace platform {
namespace {
// Recursive, so that a sink which itself logs does not deadlock on its own thread.
std::recursive_mutex& sinkMutex() {
    static std::recursive_mutex m;
    return m;
}
LogSink& sink() {
    static LogSink s;
    return s;
}
}  // namespace

void log(std::string_view line) {
    std::lock_guard lock(sinkMutex());
    if (sink()) {
        sink()(line);
        return;
    }
    std::string out(line);
    out.push_back('\n');
    fwrite(out.data(), 1, out.size(), stderr);
}

LogSink setLogSink(LogSink s) {
    std::lock_guard lock(sinkMutex());
    LogSink old = std::move(sink());
    sink() = std::move(s);
    return old;
}

}  // namespace platform

std::string tsrFormat(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    // The measuring pass uses up its argument list, hence the copy. For "a%d" with 42, n is 3.
    int n = vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<size_t>(n));
        vsnprintf(out.data(), out.size() + 1, fmt, args);
    }
    va_end(args);
    return out;
}
