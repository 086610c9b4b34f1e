// The window's web content and WebKit's sandbox: the runner refuses to open the window where the
// sandbox cannot start (WebKit would abort with a trap) unless told to run without it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Runner.h"
#include "platform/Log.h"
#include "platform/gtk/GtkWebSandbox.h"

namespace {

// Either the flag or the variable is enough, but the variable counts only when it is exactly "1";
// "true" or "0" has no effect. The null test guards strcmp when it is unset.
bool optedOut(const RunOptions& options) {
    const char* setting = std::getenv("TESSARO_NO_WEB_SANDBOX");
    return options.noWebSandbox || (setting && std::strcmp(setting, "1") == 0);
}

}  // namespace

// Tries three answers in order: the sandbox is already off by environment, the user opted out, or
// it can start here. The first two return before the probe, so a machine that cannot start the
// sandbox still gets its window.
bool webSandboxReady(const RunOptions& options) {
    if (platform::webSandboxOffByEnvironment()) {
        TSRLog("WebKit's web-content sandbox is off (WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set): the page's "
               "code is confined only by the shell's own rules");
        return true;
    }
    if (optedOut(options)) {
        platform::disableWebSandbox();
        TSRLog("WebKit's web-content sandbox is off (--no-web-sandbox): the page's code is confined only by the "
               "shell's own rules");
        return true;
    }
    auto missing = platform::webSandboxUnavailable();
    if (!missing) return true;
    fprintf(stderr,
            "tessaro-run: WebKit's sandbox for web content cannot start here: %s.\n"
            "  The app's window needs it, so the window is not opened. Either\n"
            "  run the app headless on the simulated device:  tessaro-run --headless BUNDLE\n"
            "  or run the window without WebKit's sandbox:    tessaro-run --no-web-sandbox BUNDLE\n"
            "  (or TESSARO_NO_WEB_SANDBOX=1; the page's code is then confined only by the shell's own rules)\n",
            missing->c_str());
    return false;
}

// Ignores the opt-outs and reports only what the probe finds, so it can return 1 where
// webSandboxReady would return true.
int checkWebSandbox() {
    if (auto missing = platform::webSandboxUnavailable()) {
        printf("WebKit's sandbox for web content cannot start here: %s\n", missing->c_str());
        return 1;
    }
    printf("WebKit's sandbox for web content can start here\n");
    return 0;
}
