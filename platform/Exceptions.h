// What was thrown, as text for a log line: the shell catches at the boundaries of work it runs for
// others (plug-in actions, background tasks, main-queue tasks), logs and goes on.
#pragma once
#include <string>

namespace platform {

// Inside a catch block: what() of the exception being handled, or a fixed text for one that is
// not a std::exception.
std::string currentExceptionText();

}  // namespace platform
