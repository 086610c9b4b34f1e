// The runner as a child process in its window: control lines written to its stdin, events read
// from its stdout with time limits, and its stderr kept for failure messages.
#pragma once
#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/GLibPtr.h"
#include "platform/Json.h"

namespace e2e {

class RunnerProcess {
public:
    struct Launch {
        std::vector<std::string> wrapper;       // runs the runner: a program and its arguments
        std::vector<std::string> unsetEnvironment;
    };
    // Starts tessaro-run with the arguments (other applications are never launched from it).
    explicit RunnerProcess(const std::vector<std::string>& arguments, const Launch& launch = {});
    ~RunnerProcess();
    RunnerProcess(const RunnerProcess&) = delete;
    RunnerProcess& operator=(const RunnerProcess&) = delete;

    bool started() const { return process_ != nullptr; }
    void send(const Json& op);

    using Match = std::function<bool(const Json&)>;
    // Reads events until `count` of them (counted from the first) match; the last match, or
    // null when the time ran out or the process ended first.
    std::optional<Json> waitFor(const Match& match, double seconds = 20, size_t count = 1);
    // Reads what arrives for that long.
    void collectFor(double seconds);
    // Events read so far that match.
    std::vector<Json> received(const Match& match) const;
    // Closes stdin and waits for the exit status; -1 when the process had to be killed.
    int finish(double seconds = 20);
    // Sends the signal with stdin still open and waits for the exit status, as finish does.
    int finishBySignal(int signalNumber, double seconds = 20);

    // The runner's resident memory in kB (VmRSS), or -1 once it has ended.
    long residentKb() const;

    // What the process said so far (events and stderr), for failure messages.
    std::string transcript() const;

private:
    bool readSome(double seconds);
    int waitForExit(double seconds);

    platform::GObjectPtr<GSubprocess> process_;
    int stdoutFd_ = -1;
    std::string pending_;  // an incomplete line
    std::vector<Json> events_;
    std::vector<std::string> otherLines_;
    std::string stderrPath_;
    bool ended_ = false;
};

// The op that runs a script in the page.
Json script(const std::string& source);

// Matchers.
RunnerProcess::Match event(const std::string& name);
RunnerProcess::Match logLine(const std::string& text);
RunnerProcess::Match logContaining(const std::string& text);
// The page's report of `name` (a log line "NAME: ..." or "NAME failed: ..."), whether it worked or failed.
RunnerProcess::Match reported(const std::string& name);

}  // namespace e2e

// Starts the runner for the app and waits for "ready"; fails the test when it does not come.
#define START_RUNNER(runner, app, ...)                          \
    e2e::RunnerProcess runner((app).runArguments(__VA_ARGS__)); \
    ASSERT_TRUE(runner.started());                              \
    ASSERT_TRUE(runner.waitFor(e2e::event("ready"), 30)) << runner.transcript()
