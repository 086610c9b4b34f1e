// The runner's command line and its two ways of running an app bundle: on the simulated device
// (headless) or in a desktop window with a real page.
#pragma once
#include <optional>
#include <string>

struct RunOptions {
    bool headless = false;
    bool help = false;
    bool control = false;  // the control protocol on stdin/stdout (always with --headless)
    bool noWebSandbox = false;     // the window's web content without WebKit's sandbox
    bool checkWebSandbox = false;  // only say whether WebKit's sandbox can start here
    bool noAppSandbox = false;     // pages may reach every file the user can (debugging)
    std::string bundle;
    std::optional<std::string> data;
    std::optional<std::string> openURL;
    std::optional<std::string> screenshot;
    std::string error;  // what is wrong with the command line, if anything
};

RunOptions parseRunArguments(int argc, char** argv);

// Exit status of both: 0 after quit (or a closed window), 1 when the app could not start or no
// window could be opened, 2 for a bad argument.
int runHeadless(const RunOptions& options);
int runWindowed(const RunOptions& options);

// Whether the window may create its web views: WebKit's sandbox can start here or the user turned
// it off (then it is turned off, with a log line). Prints what to do when it may not.
bool webSandboxReady(const RunOptions& options);
// --check-web-sandbox: prints whether WebKit's sandbox can start here; 0 when it can, else 1.
int checkWebSandbox();
