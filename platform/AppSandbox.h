// The app sandbox's path policy: the one check every file access a page can steer goes through
// (the app scheme's "/_app_file_", the file plug-in, transfers, attachments, the opener).
//
// A path is resolved to its canonical form first (symbolic links followed, also a dangling last
// one, "." and ".." taken as the kernel would), so a link inside the container that points out of
// it is judged by where it points. The canonical path must then lie
//   - inside the app's data container (AppContainer::root()): read and write;
//   - inside the app's bundle (Bundle::mainBundle()): read only, as on a phone.
// Nothing else is reachable: not the user's home, not the rest of the system.
//
// The first refusal a feature meets is logged once, naming the sandbox; later ones are not.
// A refused caller answers the page the way that feature answers "cannot be read" (404, a file
// error code, a transfer error), never with the file's bytes.
//
// The check decides on the path as it is now; a path swapped for a link afterwards is the
// second wall's business (WorkerConfinement.h): the threads doing plug-in file I/O are confined
// by the kernel to the same places.
//
// --no-app-sandbox turns the policy off (setEnabled(false)): every path is then allowed.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/FileDescriptor.h"

namespace platform {

enum class SandboxAccess { Read, Write };

struct SandboxDecision {
    bool allowed = false;
    // Refused a write to a place the app may read (its bundle): a "read-only" answer fits.
    bool readOnly = false;
    // The canonical path that was judged (empty when the path could not be resolved, when the
    // sandbox is off and nothing was judged, or when openForRead opened it beneath a root).
    std::string canonicalPath;
    // Why it was refused, in words for the log; empty when allowed.
    std::string reason;
    explicit operator bool() const { return allowed; }
};

class AppSandbox {
public:
    // `feature` names who asks ("the file plug-in", "the app scheme handler", ...) for the log.
    static SandboxDecision mayRead(const std::string& path, std::string_view feature);
    static SandboxDecision mayWrite(const std::string& path, std::string_view feature);
    static SandboxDecision check(const std::string& path, SandboxAccess access, std::string_view feature);

    // A file opened for reading, and the decision on the file that was opened.
    struct OpenedFile {
        SandboxDecision decision;
        UniqueFd fd;  // open only when allowed and it could be opened
    };
    // Opens the path once and judges the opened file (beneath a root as the kernel resolved it,
    // or by its real path), so what is read from `fd` is the very file that was allowed, whatever
    // happens to the path meanwhile. Decides as mayRead does; a path that cannot be opened is
    // judged by mayRead.
    static OpenedFile openForRead(const std::string& path, std::string_view feature);

    // On by default. Turning it off is for debugging and is logged by the caller.
    static void setEnabled(bool enabled);
    static bool enabled();

    // The path with every symbolic link resolved, also where its tail does not exist yet (a file
    // about to be created); nullopt for a link loop, an empty path or a NUL byte. Relative paths
    // are taken from the working directory.
    static std::optional<std::string> canonicalPath(const std::string& path);

    // The roots judged against, canonical; empty when not known (no bundle, no container).
    static std::string containerRoot();
    static std::string bundleRoot();

    // Forgets which features were already logged (tests).
    static void resetLoggedFeatures();
};

}  // namespace platform
