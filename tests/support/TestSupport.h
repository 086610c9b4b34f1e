// Shared helpers for the tests: log capture, a recording web view engine, a temporary folder,
// and a small echo plug-in.
#pragma once
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TSRPlugin.h"
#include "TSRWebViewEngineProtocol.h"
#include "platform/Json.h"
#include "platform/Log.h"

namespace tsrtest {

// Captures system-log lines while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> lines() const;
    bool contains(const std::string& text) const;  // some line contains the text
    bool hasLine(const std::string& line) const;   // some line equals the text
    size_t count(const std::string& text) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    platform::LogSink previous_;
};

// A web view engine that records every script and answers with queued page values.
class RecordingEngine : public TSRWebViewEngineProtocol {
public:
    std::shared_ptr<platform::WebView> engineWebView() const override { return nullptr; }
    void evaluateJavaScript(const std::string& script, TSRJavaScriptCompletion completion) override;

    // The value the page returns for the next evaluation (consumed in order).
    void pageReturns(Json value) { returns_.push_back(std::move(value)); }
    std::vector<std::string> scripts;
    bool recordScripts = true;
    size_t evaluations = 0;

private:
    std::deque<Json> returns_;
};

// A temporary folder removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    void write(const std::string& relative, const std::string& content) const;

private:
    std::string path_;
};

// Bytes that differ from place to place, so a piece lost, doubled or moved shows.
std::string patternedBytes(size_t size);

// A plug-in whose "echo" answers at once with its first argument.
class EchoPlugin : public TSRPlugin {
public:
    TSR_PLUGIN_CLASS(EchoPlugin)
    EchoPlugin();
    void echo(const TSRInvokedUrlCommand& command);
    void slow(const TSRInvokedUrlCommand& command);
    int initializeCount = 0;
    int resetCount = 0;
    void pluginInitialize() override { ++initializeCount; }
    void onReset() override { ++resetCount; }
    std::vector<std::string> calls;
};

}  // namespace tsrtest
