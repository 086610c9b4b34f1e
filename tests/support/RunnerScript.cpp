/*
 * Runs the runner through the shell with a script file as its stdin, sorts its output lines into
 * events and bad lines, and offers filters over the events.
 */
#include "RunnerScript.h"

#include <sys/wait.h>

#include <cstdio>

#include "TestSupport.h"

namespace tsrtest {

std::vector<Json> RunnerOutput::named(const std::string& name) const {
    std::vector<Json> out;
    for (const auto& e : events)
        if (e.value("event", "") == name) out.push_back(e);
    return out;
}

std::vector<std::string> RunnerOutput::scripts() const {
    std::vector<std::string> out;
    for (const auto& e : named("eval"))
        if (e.contains("script") && e["script"].is_string()) out.push_back(e["script"]);
    return out;
}

#ifdef TSR_RUN_BINARY
RunnerOutput runRunner(const std::string& arguments, const std::string& script) {
    // Holds the script file and must outlive the child, which reads from it.
    TempDir dir;
    dir.write("script.jsonl", script);
    std::string command = std::string(TSR_RUN_BINARY) + " " + arguments + " < " + dir.path() + "/script.jsonl 2>/dev/null";
    RunnerOutput run;
    FILE* out = popen(command.c_str(), "r");
    if (!out) return run;
    std::string line;
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, out)) {
        line += buffer;
        // A line longer than the buffer arrives in pieces of up to 4095 characters, which are
        // joined until the newline comes.
        if (line.empty() || line.back() != '\n') continue;
        line.pop_back();
        // With exceptions off, bad JSON gives a discarded value, which is not an object and so
        // lands in badLines.
        Json event = Json::parse(line, nullptr, false);
        if (event.is_object() && event.contains("event"))
            run.events.push_back(event);
        else
            run.badLines.push_back(line);
        line.clear();
    }
    int status = pclose(out);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
#endif

}  // namespace tsrtest
