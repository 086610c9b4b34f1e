/*
 * Lets tests observe logging, answer script evaluations, work in throwaway folders and run plug-in
 * commands. LogCapture puts itself in as the process's log sink, and its queries share one mutex
 * with the sink, so lines may arrive from other threads. RecordingEngine and EchoPlugin keep what
 * they were called with for the test to inspect afterwards.
 */
#include "TestSupport.h"

#include <glib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "TSRPluginClassRegistry.h"
#include "platform/Dispatch.h"

namespace tsrtest {

LogCapture::LogCapture() {
    previous_ = platform::setLogSink([this](std::string_view line) {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    });
}

// Restores the old sink before the members go, since the installed one holds this object's
// address. Nested captures must therefore end in reverse order.
LogCapture::~LogCapture() { platform::setLogSink(std::move(previous_)); }

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool LogCapture::contains(const std::string& text) const { return count(text) > 0; }

bool LogCapture::hasLine(const std::string& line) const {
    std::lock_guard lock(mutex_);
    for (const auto& l : lines_)
        if (l == line) return true;
    return false;
}

// Counts lines, not occurrences: a line holding the text twice adds one.
size_t LogCapture::count(const std::string& text) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& l : lines_)
        if (l.find(text) != std::string::npos) ++n;
    return n;
}

void LogCapture::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

// Takes the queued value before calling back, so a completion that evaluates again gets the next
// one. With the queue empty it answers a default Json.
void RecordingEngine::evaluateJavaScript(const std::string& script, TSRJavaScriptCompletion completion) {
    ++evaluations;
    if (recordScripts) scripts.push_back(script);
    Json value;
    if (!returns_.empty()) {
        value = std::move(returns_.front());
        returns_.pop_front();
    }
    if (completion) completion(value, std::nullopt);
}

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tessaro-test-XXXXXX").string();
    char* made = g_mkdtemp(tmpl.data());
    path_ = made ? std::string(made) : tmpl;
}

// The error_code form keeps a failed removal from throwing out of the destructor. Links are
// removed, not followed.
TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& relative, const std::string& content) const {
    std::filesystem::path p = std::filesystem::path(path_) / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << content;
}

EchoPlugin::EchoPlugin() {
    registerAction("echo", &EchoPlugin::echo);
    registerAction("slow", &EchoPlugin::slow);
}

void EchoPlugin::echo(const TSRInvokedUrlCommand& command) {
    calls.push_back(command.callbackId().value_or(""));
    sendResult(TSRPluginResult(TSRCommandStatus_OK, command.argumentAtIndex(0)), command.callbackId());
}

// Blocks the calling thread, then records the call without sending a result.
void EchoPlugin::slow(const TSRInvokedUrlCommand& command) {
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(command.numberAt(0, 0))));
    calls.push_back(command.callbackId().value_or(""));
}

std::string patternedBytes(size_t size) {
    std::string bytes(size, '\0');
    // The seed is fixed, so equal sizes give equal bytes.
    uint32_t x = 2463534242u;
    for (auto& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return bytes;
}

}  // namespace tsrtest

TSR_REGISTER_PLUGIN_AS(tsrtest::EchoPlugin, EchoPlugin)
