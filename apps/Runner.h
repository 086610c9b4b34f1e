// The runner's command line and its two ways of running an app bundle: on the simulated device
// (headless) or in a desktop window with a real page.
#pragma once
#include <optional>
#include <string>

struct RunOptions {
    bool headless = false;
    bool help = false;
    bool control = false;  // the control protocol on stdin/stdout (always with --headless)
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
