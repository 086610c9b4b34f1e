/*
 * Drives a child process over pipes: ops go to its stdin as one JSON document per line, and its
 * stdout is cut into lines that become events or, when they are not event objects, plain text for
 * the transcript. No thread reads in the background; output is taken in only while waitFor,
 * collectFor or the wait for the exit runs, all through readSome. Events stay stored, so later
 * calls can still match them.
 */
#include "RunnerProcess.h"

#include <gio/gunixinputstream.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Dispatch.h"

namespace e2e {

RunnerProcess::RunnerProcess(const std::vector<std::string>& arguments, const Launch& launch) {
    stderrPath_ = (std::filesystem::temp_directory_path() /
                   ("tsr-runner-stderr-" + std::to_string(getpid()) + "-" + std::to_string(g_random_int()) + ".txt"))
                      .string();
    platform::GObjectPtr<GSubprocessLauncher> launcher(
        g_subprocess_launcher_new(GSubprocessFlags(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE)));
    g_subprocess_launcher_setenv(launcher.get(), "TESSARO_NO_EXTERNAL_LAUNCH", "1", TRUE);
    g_subprocess_launcher_setenv(launcher.get(), "GTK_A11Y", "none", TRUE);
    // Applied after the two variables set above, so a launch can remove those as well.
    for (const auto& name : launch.unsetEnvironment) g_subprocess_launcher_unsetenv(launcher.get(), name.c_str());
    g_subprocess_launcher_set_stderr_file_path(launcher.get(), stderrPath_.c_str());
    std::vector<const char*> argv;
    for (const auto& w : launch.wrapper) argv.push_back(w.c_str());
    argv.push_back(TSR_RUN_BINARY);
    for (const auto& a : arguments) argv.push_back(a.c_str());
    // The array borrows the strings' characters and must end in null. A wrapper {"a", "b"} gives:
    // a b RUNNER arguments.
    argv.push_back(nullptr);
    GError* raw = nullptr;
    process_.reset(g_subprocess_launcher_spawnv(launcher.get(), argv.data(), &raw));
    platform::GErrorPtr error(raw);
    if (!process_) {
        otherLines_.push_back(std::string("could not start the runner: ") + (error ? error->message : "?"));
        return;
    }
    // The descriptor still belongs to the process's stream. Reading it directly lets poll put a
    // time limit on each read.
    stdoutFd_ = g_unix_input_stream_get_fd(G_UNIX_INPUT_STREAM(g_subprocess_get_stdout_pipe(process_.get())));
}

RunnerProcess::~RunnerProcess() {
    if (process_ && !ended_) finish(5);
    std::error_code ignored;
    std::filesystem::remove(stderrPath_, ignored);
}

void RunnerProcess::send(const Json& op) {
    if (!process_) return;
    std::string line = op.dump() + "\n";
    GOutputStream* in = g_subprocess_get_stdin_pipe(process_.get());
    if (in) g_output_stream_write_all(in, line.data(), line.size(), nullptr, nullptr, nullptr);
}

// Does one poll and at most one read. True means the caller may go on, also when nothing came in
// time; false means no pipe, a poll error or the end of the output, and only the last sets ended_.
bool RunnerProcess::readSome(double seconds) {
    if (stdoutFd_ < 0 || ended_) return false;
    pollfd fd{stdoutFd_, POLLIN, 0};
    int ready = poll(&fd, 1, static_cast<int>(seconds * 1000));
    if (ready <= 0) return ready == 0;
    char buffer[65536];
    ssize_t n = read(stdoutFd_, buffer, sizeof buffer);
    if (n <= 0) {
        ended_ = true;  // stdout closed: the process is ending
        return false;
    }
    pending_.append(buffer, static_cast<size_t>(n));
    size_t start = 0;
    // Takes complete lines only. With {"event":"a"}, a newline and {"ev pending, one event is
    // stored and {"ev stays for the next read to complete.
    for (size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = pending_.substr(start, end - start);
        // With exceptions off, a malformed line gives a discarded value, which is no object and so
        // lands in otherLines_.
        Json parsed = Json::parse(line, nullptr, false);
        if (parsed.is_object() && parsed.contains("event"))
            events_.push_back(std::move(parsed));
        else
            otherLines_.push_back(line);
    }
    pending_.erase(0, start);
    return true;
}

std::optional<Json> RunnerProcess::waitFor(const Match& match, double seconds, size_t count) {
    const double deadline = platform::now() + seconds;
    // Starts at the first stored event on every call, so an event read earlier satisfies the wait
    // at once. To wait for a second "ready", pass count 2; a repeated call with count 1 returns
    // the first again.
    size_t checked = 0;
    size_t found = 0;
    for (;;) {
        for (; checked < events_.size(); ++checked) {
            if (match(events_[checked]) && ++found == count) return events_[checked];
        }
        const double left = deadline - platform::now();
        if (left <= 0 || !readSome(std::min(left, 0.5))) {
            // An interrupted poll also makes readSome return false, so only the deadline or ended_
            // gives up here.
            if (left <= 0 || ended_) return std::nullopt;
        }
    }
}

void RunnerProcess::collectFor(double seconds) {
    const double deadline = platform::now() + seconds;
    for (double left; (left = deadline - platform::now()) > 0;)
        if (!readSome(left)) break;
}

std::vector<Json> RunnerProcess::received(const Match& match) const {
    std::vector<Json> found;
    for (const auto& e : events_)
        if (match(e)) found.push_back(e);
    return found;
}

long RunnerProcess::residentKb() const {
    const char* pid = process_ && !ended_ ? g_subprocess_get_identifier(process_.get()) : nullptr;
    if (!pid) return -1;
    std::ifstream status(std::string("/proc/") + pid + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

int RunnerProcess::finish(double seconds) {
    if (!process_) return -1;
    if (GOutputStream* in = g_subprocess_get_stdin_pipe(process_.get())) g_output_stream_close(in, nullptr, nullptr);
    return waitForExit(seconds);
}

int RunnerProcess::finishBySignal(int signalNumber, double seconds) {
    if (!process_) return -1;
    g_subprocess_send_signal(process_.get(), signalNumber);
    return waitForExit(seconds);
}

int RunnerProcess::waitForExit(double seconds) {
    bool exited = false;
    // The callback arrives through the default main context, which is why the loop below also
    // iterates it.
    g_subprocess_wait_async(
        process_.get(), nullptr, [](GObject*, GAsyncResult*, gpointer flag) { *static_cast<bool*>(flag) = true; },
        &exited);
    const double deadline = platform::now() + seconds;
    while (!exited && platform::now() < deadline) {
        // Reading on keeps the process from blocking on a full pipe while it ends.
        if (!readSome(0.02) || ended_) g_usleep(5000);
        g_main_context_iteration(nullptr, FALSE);
    }
    // The callback writes to the local flag, so this must not return before it has run, even after
    // the kill.
    if (!exited) {
        g_subprocess_force_exit(process_.get());
        while (!exited) g_main_context_iteration(nullptr, TRUE);
    }
    ended_ = true;
    // An exit status exists only after a normal exit. A runner that handles the signal and exits
    // with 0 gives 0; one that dies from it gives -1.
    return g_subprocess_get_if_exited(process_.get()) ? g_subprocess_get_exit_status(process_.get()) : -1;
}

std::string RunnerProcess::transcript() const {
    std::ostringstream out;
    out << "--- events:\n";
    for (const auto& e : events_) {
        std::string line = e.dump();
        if (line.size() > 400) line = line.substr(0, 400) + "...";
        out << line << "\n";
    }
    for (const auto& l : otherLines_) out << "(not an event) " << l << "\n";
    std::ifstream err(stderrPath_);
    out << "--- stderr:\n" << err.rdbuf();
    return out.str();
}

// The matchers capture their text by value, so they can outlive the argument. A missing field
// reads as an empty string.
RunnerProcess::Match event(const std::string& name) {
    return [name](const Json& e) { return e.value("event", "") == name; };
}

RunnerProcess::Match logLine(const std::string& text) {
    return [text](const Json& e) { return e.value("event", "") == "log" && e.value("text", "") == text; };
}

RunnerProcess::Match logContaining(const std::string& text) {
    return [text](const Json& e) {
        return e.value("event", "") == "log" && e.value("text", "").find(text) != std::string::npos;
    };
}

// The colon belongs to the prefix: for "geo", both "geo: ok" and "geo failed: denied" match, but
// "geolocation: ok" does not.
RunnerProcess::Match reported(const std::string& name) {
    return [name](const Json& e) {
        if (e.value("event", "") != "log") return false;
        const std::string text = e.value("text", "");
        return text.rfind(name + ": ", 0) == 0 || text.rfind(name + " failed: ", 0) == 0;
    };
}

Json script(const std::string& source) { return {{"op", "script"}, {"source", source}}; }

}  // namespace e2e
