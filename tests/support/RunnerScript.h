// The built runner as a child process fed a whole control script on stdin: its exit status and
// the events it wrote, for tests of the control protocol and the device ops.
#pragma once
#include <string>
#include <vector>

#include "platform/Json.h"

namespace tsrtest {

struct RunnerOutput {
    int status = -1;
    std::vector<Json> events;
    std::vector<std::string> badLines;  // stdout lines that are not events
    std::vector<Json> named(const std::string& name) const;
    // The scripts of the `eval` events (callback answers, fired events), in order.
    std::vector<std::string> scripts() const;
};

// Runs the runner with `arguments` and the control script on stdin (stderr is dropped) and collects
// its event stream. Only in a build that has the runner (TSR_RUN_BINARY).
RunnerOutput runRunner(const std::string& arguments, const std::string& script);

}  // namespace tsrtest
