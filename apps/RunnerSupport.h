// What both runner modes share: the event stream on stdout, the control lines read from stdin,
// and the app's bundle and data container set up from the command line.
#pragma once
#include <glib.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ControlSession.h"
#include "platform/Application.h"
#include "Runner.h"
#include "platform/Json.h"
#include "platform/Url.h"

// Writes events to stdout, one JSON object per line, flushed per line, from any thread.
class EventWriter {
public:
    void write(const Json& event);

private:
    std::mutex mutex_;
};

// Feeds the lines of stdin to a control session while the main loop runs; the end of input or a
// quit op ends the loop.
class ControlInput {
public:
    explicit ControlInput(ControlSession& session);
    ~ControlInput();
    ControlInput(const ControlInput&) = delete;
    ControlInput& operator=(const ControlInput&) = delete;

private:
    static gboolean onInput(GIOChannel* channel, GIOCondition condition, gpointer data);

    ControlSession& session_;
    GIOChannel* channel_ = nullptr;
    guint watch_ = 0;
};

// While it lives, SIGINT and SIGTERM end the app the way the desktop ends one: `terminate` runs
// on the main loop (the app gets will-terminate, then the run ends).
class TerminationSignals {
public:
    explicit TerminationSignals(std::function<void()> terminate);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    static gboolean onSignal(gpointer data);

    std::function<void()> terminate_;
    guint sources_[2] = {0, 0};
};

// The main bundle, the data container and the user defaults for the options' bundle, and the
// launch URL. On failure `exitStatus` says how the runner ends (a message was printed).
struct PreparedApp {
    std::optional<platform::Url> openURL;
    std::optional<int> exitStatus;
    bool noAppSandbox = false;  // --no-app-sandbox
};
PreparedApp prepareApp(const RunOptions& options);

// Starts the app with its delegate and hands it the launch URL; false (after a message) when it
// could not start.
bool launchApp(platform::Application& application, const PreparedApp& prepared);
