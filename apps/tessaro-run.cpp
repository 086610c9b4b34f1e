// tessaro-run: starts a Tessaro app bundle, in a desktop window or headless on the simulated
// device, optionally driven over stdin/stdout with the JSON-Lines control protocol (see --help).
#include <cstdio>
#include <string>

#include "Runner.h"
#include "platform/Dispatch.h"

namespace {

// Reads the command line into a RunOptions, settles the cases that need no app (help, errors, the
// sandbox check) and hands the rest to the headless or the windowed runner. The parser prints
// nothing: it leaves a problem in options.error, and main turns that into a message and an exit
// status. The help text goes to stdout when asked for and to stderr after an error. It is a raw
// string, so a closing parenthesis directly followed by a double quote would end it early.
const char* kHelp = R"(Usage: tessaro-run BUNDLE [--data DIR] [--control -] [--open-url URL] [--screenshot FILE]
                   [--no-web-sandbox] [--no-app-sandbox]
       tessaro-run --headless BUNDLE [--data DIR] [--open-url URL] [--no-app-sandbox]
       tessaro-run --check-web-sandbox

Starts the app bundle BUNDLE (a folder with Info.plist, config.xml and www/).

By default the app opens in a desktop window with a real web view; that needs a display. On a
machine without one, run it on a virtual display (xvfb-run -a tessaro-run BUNDLE), or headless.

  --headless         run on the simulated device instead, driven over stdin/stdout (no display)
  --control -        in the window: drive the app over stdin/stdout as well (always on headless)
  --data DIR         the app's data container (Documents, Library, tmp); default: a folder per
                     bundle identifier under the user's data directory
  --open-url URL     the app is launched by the system to open URL
  --screenshot FILE  in the window: save a PNG of it once the page has loaded and the launch
                     screen has faded (reported as a "screenshot" event with --control)
  --no-web-sandbox   in the window: run the web content without WebKit's sandbox (bubblewrap). Only
                     for places where it cannot start (chroots, containers without user namespaces),
                     where the runner otherwise refuses to open the window and says why. It gives up
                     WebKit's confinement of the page's process: the page's code is then confined only
                     by the shell's own rules. Never the default; logged when on.
  --no-app-sandbox   turn the app sandbox off, for debugging only (logged when off). Normally every
                     file path a page can steer (app://localhost/_app_file_/..., the file plug-in's
                     "root" filesystem and file:// URLs, download targets, upload sources) reaches
                     only the app's data container (read and write) and its bundle (read only),
                     symbolic links resolved; anything else is answered as missing or refused. The
                     worker threads doing plug-in file I/O are also confined by the kernel (Landlock)
                     to the container, the bundle, the temporary folder and the system's own files.
                     See docs/app-sandbox.md.
  --check-web-sandbox
                     say whether WebKit's sandbox can start here (exit 0) or what is missing (exit 1)
  --help             this text

Control protocol: JSON Lines. Each line in on stdin is one op {"op": ...}; each line out on
stdout is one event {"event": ...}; stdout carries nothing else.
  ops in:     message {name?, body}, pageReturns {value}, app {event}, openURL {url, sourceApplication?,
              annotation?}, navigate {url, navigationType, mainDocumentURL?, targetFrame?},
              request {url}, failLoad {error}, crash, dialog {kind, message, defaultText?},
              openWindow {url, targetFrame?}, closeWindow, tap {button, text?}, wait {ms}, idle, quit,
              addMedia {path, id?, name?, created?}, authorize {service, status},
              script {source} (in the window only),
              device services: setCamera, pickMedia, setLocation, addRootCert, network {type, radio?},
              tapStatusBar, keyboard {visible, height?}, installApp {scheme, installed?},
              badgeSetting {enabled}, canSendMail {value}, expireBackgroundTasks,
              pickDocument {path}, pushPermission, pushSubscription, pushReceive, pushOpen,
              pushInAppMessage, pushFail, appleSignIn {action}, appleAccount
  events out: log, eval, load, navigation, response, openExternal, alert, dialogResult, window,
              mediaAdded {url}, error, ready, screenshot {path} (in the window only),
              picker, mediaSaved, rootCertAdded, networkActivity, statusBar, toast, badge {number},
              vibrate, browser {action, url}, mailComposer {to, cc, bcc, subject, ...},
              backgroundTasksExpired, documentPreview, openIn, openedIn, documentPicker,
              pushClient, notificationDisplayed
              (the fields of each: docs/runner.md)
"ready" comes once the app has started; in the window, once its first page has loaded. At the end
of input the runner waits until idle and quits. A line that cannot be used gives an "error" event
and the run goes on.

In the window the page is real, so ops act on it the way the page itself would:
  script       runs the source in the page as the page's own script: click a link
               (document.querySelector('a').click()), call window.open, call tessaro.exec, ...;
               an exception it throws comes back as an "error" event
  message, navigate, dialog, openWindow, closeWindow
               are done by running such a script (a navigation the page cannot start, such as a
               form resubmission, answers "error"); the page's dialogs come up a moment later,
               so send idle before tap
  crash        ends the web content process; the shell reloads the page
  idle         waits until the page has run what was sent to it and the shell has done what came
               back (at most 10 s)
  pageReturns, request, failLoad
               cannot be done to a real page and answer "error"

Environment: TESSARO_NO_EXTERNAL_LAUNCH=1 keeps URLs meant for other applications from being
opened; they are still reported as "openExternal" events. TESSARO_NO_WEB_SANDBOX=1 is the same as
--no-web-sandbox.

Exit status: 0 after quit or when the window was closed, 1 when the app could not start, there
is no display for the window or WebKit's sandbox cannot start, 2 for bad command-line arguments.
)";

}  // namespace

// Walks the arguments once, storing each in options, then makes the checks that need the whole
// line. On failure options.error is non-empty and the other fields hold only what was read up to
// that point, so callers must look at error before using them.
RunOptions parseRunArguments(int argc, char** argv) {
    RunOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Fetches the argument after an option and moves the loop's own i past it, which is why
        // the lambda captures by reference. For "--data d app", i is 1 at --data, becomes 2 while
        // "d" is returned, and the loop goes on at 3 with "app". The next argument is taken as it
        // stands, even when it starts with a dash.
        auto value = [&](const char* name) -> std::optional<std::string> {
            // The option was the last argument. The error set here ends the loop, so callers can
            // store the empty result without checking it.
            if (i + 1 >= argc) {
                options.error = std::string(name) + " needs a value";
                return std::nullopt;
            }
            return std::string(argv[++i]);
        };
        // Parsing goes on after this, so a later argument can still set an error; main looks at
        // help first.
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--no-web-sandbox") {
            options.noWebSandbox = true;
        } else if (arg == "--no-app-sandbox") {
            options.noAppSandbox = true;
        } else if (arg == "--check-web-sandbox") {
            options.checkWebSandbox = true;
        } else if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--data") {
            options.data = value("--data");
        } else if (arg == "--open-url") {
            options.openURL = value("--open-url");
        } else if (arg == "--screenshot") {
            options.screenshot = value("--screenshot");
        } else if (arg == "--control") {
            auto from = value("--control");
            // When the value is missing, from is empty and both branches are skipped, which keeps
            // the "needs a value" error already set.
            if (from && *from != "-")
                options.error = "--control reads from stdin only: give it -";
            else if (from)
                options.control = true;
        } else if (!arg.empty() && arg[0] == '-') {
            // A lone "-" ends up here as well; the one belonging to --control does not, because
            // value() has already consumed it.
            options.error = "unknown option " + arg;
        } else if (options.bundle.empty()) {
            // An empty argument also lands here and leaves bundle empty, so a later name can still
            // fill it.
            options.bundle = arg;
        } else {
            options.error = "more than one bundle given";
        }
        // Stops at the first problem, so the message names the leftmost mistake and a later one
        // cannot overwrite it.
        if (!options.error.empty()) break;
    }
    // Checked after the loop because the two options may come in either order.
    if (options.error.empty() && options.headless && options.screenshot)
        options.error = "--screenshot needs the window: the simulated device draws nothing";
    // Help and the sandbox check run without an app, so only a real start requires a bundle.
    if (options.error.empty() && !options.help && !options.checkWebSandbox && options.bundle.empty()) options.error = "no bundle given";
    // The headless runner is driven over stdin and stdout, so control is on there even without
    // --control.
    if (options.headless) options.control = true;
    return options;
}

// The order of the tests decides which request wins: help, then a command-line error, then the
// sandbox check, then the run itself. The value returned by the check or by a runner becomes the
// exit status.
int main(int argc, char** argv) {
    RunOptions options = parseRunArguments(argc, argv);
    // Help beats an error found after it: "--help --bogus" prints the text and exits with 0.
    // "--bogus --help" exits with 2, because parsing stopped before it reached --help.
    if (options.help) {
        fputs(kHelp, stdout);
        return 0;
    }
    if (!options.error.empty()) {
        fprintf(stderr, "tessaro-run: %s\n\n%s", options.error.c_str(), kHelp);
        return 2;
    }
    // Returns before the main thread is set up, since no app is started for the check.
    if (options.checkWebSandbox) return checkWebSandbox();
    platform::initMainThread();
    return options.headless ? runHeadless(options) : runWindowed(options);
}
