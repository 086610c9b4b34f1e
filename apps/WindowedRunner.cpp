// The windowed mode: the app in a desktop window with a real page, optionally driven by the
// control protocol and photographed once it is up.
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Runner.h"
#include "RunnerSupport.h"
#include "TSRAppDelegate.h"
#include "TSRPlugin.h"
#include "TSRViewController.h"
#include "platform/Application.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/gtk/GtkDevice.h"
#include "platform/gtk/GtkWebView.h"
#include "platform/oidc/Keychain.h"

namespace {

constexpr double kStartPageWait = 20;  // the start page's own time-out
constexpr double kIdleLimit = 10;      // how long "idle" waits for a busy page
constexpr double kFadeLimit = 10;      // a launch screen that never fades does not stop the screenshot

const char* kNoDisplay =
    "tessaro-run: there is no display to open the app's window on.\n"
    "  Run it headless on the simulated device:  tessaro-run --headless BUNDLE\n"
    "  or in a window on a virtual display:      xvfb-run -a tessaro-run BUNDLE\n";

// Turns the main loop until `done` holds or the time is up; false when the time ran out.
bool turnLoopUntil(const std::function<bool()>& done, double seconds) {
    const double deadline = platform::now() + seconds;
    guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool reached = true;
    while (!done()) {
        if (platform::now() >= deadline) {
            reached = false;
            break;
        }
        g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(tick);
    return reached;
}

std::shared_ptr<TSRViewController> mainViewController() {
    auto app = std::dynamic_pointer_cast<TSRAppDelegate>(platform::Application::shared().delegate());
    return app ? app->viewController() : nullptr;
}

// Saves the window as a PNG once the launch screen has faded and the page has drawn what its
// start-up scripts put on it. Reports through `report` (an event or a line on stderr).
class Screenshot : public std::enable_shared_from_this<Screenshot> {
public:
    Screenshot(platform::GtkDevice& device, std::string path, std::function<void(const Json&)> report)
        : device_(device), path_(std::move(path)), report_(std::move(report)) {}

    void start() {
        started_ = platform::now();
        waitForFade();
    }
    bool pending() const { return !done_; }

private:
    void waitForFade() {
        auto vc = mainViewController();
        auto launch = vc ? vc->launchView() : nullptr;
        const bool faded = !launch || launch->alpha() <= 0.0 || launch->isHidden();
        std::weak_ptr<Screenshot> weak = weak_from_this();
        if (!faded && platform::now() - started_ < kFadeLimit) {
            platform::dispatchMainAfter(0.05, [weak] {
                if (auto self = weak.lock()) self->waitForFade();
            });
            return;
        }
        auto page = device_.pageWebView();
        if (!page) {
            take();
            return;
        }
        page->whenPageHasDrawn([weak] {
            // The page's last frame still has to reach the window.
            platform::dispatchMainAfter(0.3, [weak] {
                if (auto self = weak.lock()) self->take();
            });
        });
    }

    void take() {
        if (done_) return;
        done_ = true;
        if (auto failure = device_.saveScreenshot(path_))
            report_({{"event", "error"}, {"text", "screenshot: " + *failure}});
        else
            report_({{"event", "screenshot"}, {"path", path_}});
    }

    platform::GtkDevice& device_;
    std::string path_;
    std::function<void(const Json&)> report_;
    double started_ = 0;
    bool done_ = false;
};

}  // namespace

int runWindowed(const RunOptions& options) {
    PreparedApp prepared = prepareApp(options);
    if (prepared.exitStatus) return *prepared.exitStatus;

    auto device = platform::GtkDevice::create();
    if (!device) {
        fputs(kNoDisplay, stderr);
        return 1;
    }
    if (const char* noLaunch = std::getenv("TESSARO_NO_EXTERNAL_LAUNCH"); noLaunch && std::strcmp(noLaunch, "1") == 0)
        device->setExternalLauncher([](const std::string&) {});  // still reported as openExternal
    // Closing the window and SIGINT/SIGTERM end the app: it gets will-terminate, then the run ends.
    bool closed = false;
    auto terminate = [&closed] {
        closed = true;
        platform::Application::shared().terminate();
        platform::quitMainLoop();
    };
    device->setCloseRequestHandler(terminate);
    TerminationSignals signals(terminate);
    platform::Device::setCurrent(device);
    // Sign-in tokens go to the desktop's secret service where one runs.
    platform::oidc::Keychain::setUseSecretService(true);

    auto writer = std::make_shared<EventWriter>();
    platform::LogSink previousSink;
    if (options.control) {
        device->setEventSink([writer](const Json& event) { writer->write(event); });
        previousSink = platform::setLogSink([writer](std::string_view line) {
            writer->write({{"event", "log"}, {"text", std::string(line)}});
        });
    }
    auto report = [&options, writer](const Json& event) {
        if (options.control) {
            writer->write(event);
            return;
        }
        if (event.value("event", "") == "screenshot")
            fprintf(stderr, "tessaro-run: saved the window to %s\n", event.value("path", "").c_str());
        else
            fprintf(stderr, "tessaro-run: %s\n", event.value("text", "").c_str());
    };

    // The first page load is what "ready" waits for.
    auto pageLoads = std::make_shared<int>(0);
    platform::NotificationCenter::defaultCenter().addObserver(
        pageLoads, kTSRPageDidLoadNotification, [pageLoads](const platform::Notification&) { ++*pageLoads; });

    auto& application = platform::Application::shared();
    int status = 0;
    if (!webSandboxReady(options) || !launchApp(application, prepared)) {
        status = 1;
    } else {
        if (!turnLoopUntil([&] { return *pageLoads > 0 || closed; }, kStartPageWait) && !closed)
            fprintf(stderr, "tessaro-run: the start page has not finished loading; going on\n");
        std::shared_ptr<Screenshot> screenshot;
        if (options.screenshot && !closed) {
            screenshot = std::make_shared<Screenshot>(*device, *options.screenshot, report);
            screenshot->start();
        }
        if (options.control && !closed) {
            writer->write({{"event", "ready"}});
            ControlSession::LoopHooks hooks;
            hooks.wait = [](double seconds) {
                const double until = platform::now() + seconds;
                turnLoopUntil([until] { return platform::now() >= until; }, seconds + 1);
            };
            hooks.idle = [device] { device->settle(kIdleLimit); };
            ControlSession session(*device, application, std::move(hooks));
            ControlInput input(session);
            platform::runMainLoop();
        } else if (!closed) {
            platform::runMainLoop();  // until the window is closed
        }
        // A screenshot asked for is still taken when the session ended before it.
        if (screenshot && screenshot->pending() && !closed)
            turnLoopUntil([&] { return !screenshot->pending(); }, kFadeLimit + kIdleLimit);
    }

    application.reset();
    device->settle(1);
    if (options.control) platform::setLogSink(std::move(previousSink));
    device->setEventSink({});
    platform::Device::setCurrent(nullptr);
    return status;
}
