/*
 * Starts bubblewrap with a trivial command to learn whether WebKit's sandbox can work here, and
 * turns a failure into a sentence for the user. The switch is an environment variable that one
 * function sets and another reads, so once the sandbox has been turned off the check reports
 * nothing and starts no process.
 */
#include "platform/gtk/GtkWebSandbox.h"

#include <glib.h>

#include <cstring>

#include "platform/GLibPtr.h"

namespace platform {
namespace {

// WebKit starts this bubblewrap (its path is built into the library) and honours this variable.
constexpr const char* kBubblewrap = "/usr/bin/bwrap";
constexpr const char* kWebKitNoSandbox = "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS";

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// bubblewrap's complaint turned into what is missing here.
std::string explain(const std::string& said) {
    // The first match wins, so the order matters: a message with both "new namespace" and "proc"
    // is put down to forbidden namespaces, not to /proc.
    std::string what;
    if (contains(said, "make / slave") || contains(said, "make / private"))
        what = "the root directory is not a mount point (a chroot), so bubblewrap cannot set up its own mount namespace";
    else if (contains(said, "new namespace") || contains(said, "uid map") || contains(said, "gid map") ||
             contains(said, "setgroups") || contains(said, "Operation not permitted"))
        what = "creating user, mount or PID namespaces is not allowed here (unprivileged containers often forbid it)";
    else if (contains(said, "proc"))
        what = "mounting /proc in a new namespace is not allowed here";
    else
        what = "bubblewrap cannot start here";
    // Only the first line of the complaint is quoted; if that is empty, the explanation stands
    // alone.
    std::string line = said.substr(0, said.find('\n'));
    return line.empty() ? what : what + " (" + line + ")";
}

}  // namespace

bool webSandboxOffByEnvironment() {
    const char* value = g_getenv(kWebKitNoSandbox);
    // Unset, empty and exactly "0" leave the sandbox on; another value, even "false", counts as
    // off.
    return value && *value && std::strcmp(value, "0") != 0;
}

// Replaces a value already set, such as "0"; child processes inherit it.
void disableWebSandbox() { g_setenv(kWebKitNoSandbox, "1", TRUE); }

std::optional<std::string> webSandboxUnavailable() {
    // Inside Flatpak WebKit sandboxes through the portal, not through bubblewrap.
    if (webSandboxOffByEnvironment() || g_file_test("/.flatpak-info", G_FILE_TEST_EXISTS)) return std::nullopt;
    if (!g_file_test(kBubblewrap, G_FILE_TEST_IS_EXECUTABLE))
        return std::string("bubblewrap (") + kBubblewrap + ") is not installed";
    // bubblewrap itself runs inside, so the command is there whatever the root holds.
    const char* argv[] = {kBubblewrap,    "--die-with-parent", "--unshare-pid", "--unshare-ipc",
                          "--unshare-uts", "--unshare-net",    "--ro-bind",     "/",
                          "/",             "--proc",           "/proc",         "--dev",
                          "/dev",          "--",               kBubblewrap,     "--version",
                          nullptr};
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint status = 0;
    GError* raw = nullptr;
    // Blocks the caller until bubblewrap has ended.
    const bool ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr,
                                  &out, &err, &status, &raw);
    // The results get their owners before the first return, so each way out frees them.
    GErrorPtr error(raw);
    GCharPtr outText(out), errText(err);
    if (!ran) return std::string("bubblewrap (") + kBubblewrap + ") cannot be run: " + error->message;
    // Only a normal exit with status 0 counts as working; a signal or another status is explained
    // from the error output.
    if (g_spawn_check_wait_status(status, nullptr)) return std::nullopt;
    return explain(errText ? errText.get() : "");
}

}  // namespace platform
