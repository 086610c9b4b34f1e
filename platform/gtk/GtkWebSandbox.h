// WebKit's web-content sandbox (bubblewrap): whether it can start here, and turning it off on request
// for places that forbid the namespaces it needs (chroots, unprivileged containers).
#pragma once
#include <optional>
#include <string>

namespace platform {

// Runs bubblewrap the way WebKit does for its web processes (new mount, PID, IPC, UTS and network
// namespaces, plus a user namespace when not root) with a trivial command. Nullopt when that works or
// when WebKit will not use bubblewrap anyway; else what is missing, in words for the user.
std::optional<std::string> webSandboxUnavailable();

// Whether WebKit's sandbox is already off through its own environment variable.
bool webSandboxOffByEnvironment();

// Turns WebKit's sandbox off for the web processes this process starts from now on; call before
// the first web view.
void disableWebSandbox();

}  // namespace platform
