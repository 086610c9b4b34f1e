// tessaro-run: starts a Tessaro app bundle. With --headless it runs on the simulated device and is
// driven over stdin/stdout with the JSON-Lines control protocol (see --help).
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "AppDelegate.h"
#include "ControlSession.h"
#include "platform/AppContainer.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/GLibPtr.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "platform/sim/SimDevice.h"

namespace {

const char* kHelp = R"(Usage: tessaro-run --headless BUNDLE [--data DIR] [--open-url URL]

Starts the app bundle BUNDLE (a folder with Info.plist, config.xml and www/).

  --headless      run on the simulated device, driven over stdin/stdout (required for now)
  --data DIR      the app's data container (Documents, Library, tmp); default: a folder per
                  bundle identifier under the user's data directory
  --open-url URL  the app is launched by the system to open URL
  --help          this text

Control protocol: JSON Lines. Each line in on stdin is one op {"op": ...}; each line out on
stdout is one event {"event": ...}; stdout carries nothing else.
  ops in:     message {name?, body}, pageReturns {value}, app {event}, openURL {url, sourceApplication?,
              annotation?}, navigate {url, navigationType, mainDocumentURL?, targetFrame?},
              request {url}, failLoad {error}, crash, dialog {kind, message, defaultText?},
              openWindow {url, targetFrame?}, closeWindow, tap {button, text?}, wait {ms}, idle, quit
  events out: log, eval, load, navigation, response, openExternal, alert, dialogResult, window,
              error, ready
"ready" comes once the app has started. At the end of input the runner waits until idle and quits.
A line that cannot be used gives an "error" event and the run goes on.
Exit status: 0 after quit, 1 when the app could not start, 2 for bad command-line arguments.
)";

// Writes events to stdout, one JSON object per line, flushed per line, from any thread.
class EventWriter {
public:
    void write(const Json& event) {
        std::string line = tsrDumpCompact(event);
        line.push_back('\n');
        std::lock_guard lock(mutex_);
        fwrite(line.data(), 1, line.size(), stdout);
        fflush(stdout);
    }

private:
    std::mutex mutex_;
};

struct Options {
    bool headless = false;
    bool help = false;
    std::string bundle;
    std::optional<std::string> data;
    std::optional<std::string> openURL;
    std::string error;
};

Options parseArguments(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](const char* name) -> std::optional<std::string> {
            if (i + 1 >= argc) {
                options.error = std::string(name) + " needs a value";
                return std::nullopt;
            }
            return std::string(argv[++i]);
        };
        if (arg == "--help" || arg == "-h") options.help = true;
        else if (arg == "--headless") options.headless = true;
        else if (arg == "--data") options.data = value("--data");
        else if (arg == "--open-url") options.openURL = value("--open-url");
        else if (!arg.empty() && arg[0] == '-') options.error = "unknown option " + arg;
        else if (options.bundle.empty()) options.bundle = arg;
        else options.error = "more than one bundle given";
        if (!options.error.empty()) break;
    }
    if (options.error.empty() && !options.help && options.bundle.empty()) options.error = "no bundle given";
    return options;
}

struct StdinReader {
    ControlSession* session;
};

gboolean onInput(GIOChannel* channel, GIOCondition, gpointer data) {
    auto* reader = static_cast<StdinReader*>(data);
    gchar* raw = nullptr;
    gsize length = 0;
    gsize terminator = 0;
    GIOStatus status = g_io_channel_read_line(channel, &raw, &length, &terminator, nullptr);
    platform::GCharPtr line(raw);
    if (status == G_IO_STATUS_NORMAL && line) {
        if (terminator < length) length = terminator;  // without the line end
        if (reader->session->handleLine(std::string_view(line.get(), length)) == ControlSession::Outcome::Quit) {
            platform::quitMainLoop();
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    }
    if (status == G_IO_STATUS_AGAIN) return G_SOURCE_CONTINUE;  // a line not complete yet
    reader->session->endOfInput();
    platform::quitMainLoop();
    return G_SOURCE_REMOVE;
}

int runHeadless(const Options& options) {
    auto bundle = platform::Bundle::bundleWithPath(options.bundle);
    if (!bundle) {
        fprintf(stderr, "tessaro-run: %s is not an app bundle folder\n", options.bundle.c_str());
        return 1;
    }
    std::optional<platform::Url> openURL;
    if (options.openURL) {
        openURL = platform::Url::parse(*options.openURL);
        if (!openURL) {
            fprintf(stderr, "tessaro-run: --open-url needs an absolute URL, not %s\n", options.openURL->c_str());
            return 2;
        }
    }

    platform::initMainThread();
    platform::Bundle::setMainBundle(bundle);
    platform::AppContainer::setRoot(options.data ? *options.data
                                                 : platform::AppContainer::defaultRootFor(bundle->bundleIdentifier()));
    platform::UserDefaults::resetStandard();

    auto writer = std::make_shared<EventWriter>();
    auto device = std::make_shared<platform::SimDevice>();
    device->setEventSink([writer](const Json& event) { writer->write(event); });
    platform::Device::setCurrent(device);
    platform::LogSink previousSink = platform::setLogSink(
        [writer](std::string_view line) { writer->write({{"event", "log"}, {"text", std::string(line)}}); });

    auto& application = platform::Application::shared();
    application.setDelegate(std::make_shared<AppDelegate>());
    application.launch(openURL);
    if (openURL && !application.launchFailure()) application.openURL(*openURL);

    int status = 0;
    if (auto failure = application.launchFailure()) {
        fprintf(stderr, "tessaro-run: the app could not start: %s\n", failure->c_str());
        status = 1;
    } else {
        platform::runUntilIdle();
        writer->write({{"event", "ready"}});

        ControlSession session(*device, application);
        StdinReader reader{&session};
        GIOChannel* channel = g_io_channel_unix_new(STDIN_FILENO);
        g_io_channel_set_encoding(channel, nullptr, nullptr);
        g_io_channel_set_flags(channel, G_IO_FLAG_NONBLOCK, nullptr);
        // Below the main queue's priority: work already dispatched runs before the next line is read.
        guint watch = g_io_add_watch_full(channel, G_PRIORITY_LOW, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                          onInput, &reader, nullptr);
        platform::runMainLoop();
        if (GSource* source = g_main_context_find_source_by_id(nullptr, watch)) g_source_destroy(source);
        g_io_channel_unref(channel);
    }

    // Releasing the delegate releases the window, the view controller and its plug-ins.
    application.reset();
    platform::runUntilIdle();
    platform::setLogSink(std::move(previousSink));
    device->setEventSink({});
    platform::Device::setCurrent(nullptr);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    Options options = parseArguments(argc, argv);
    if (options.help) {
        fputs(kHelp, stdout);
        return 0;
    }
    if (!options.error.empty()) {
        fprintf(stderr, "tessaro-run: %s\n\n%s", options.error.c_str(), kHelp);
        return 2;
    }
    if (!options.headless) {
        fprintf(stderr,
                "tessaro-run: the windowed mode comes with the desktop backend; for now run with --headless.\n");
        return 2;
    }
    return runHeadless(options);
}
