// The Tessaro shell measured the way bare_webkit measures a bare WebKitGTK program: the real app
// (app delegate, view controller, default engine, bridge script) in a window, with a bench
// plug-in. It measures
//   - the round trip page -> native plug-in -> page per call on the direct path (the page calls
//     the plug-in, the plug-in's answer makes the page call it again);
//   - commands through the batch path: the page queues N commands in batch mode, the shell's
//     next script fetches them (nativeEvalAndFetch), every one is run and answered;
//   - the time from the start of main() (and from --t0, the launch) to "TSRPageDidLoadNotification".
// Figures are JSON lines on stdout.
// Usage: shell_webkit [--calls N] [--warmup N] [--batch N] [--startup-only] [--t0 NS] [--no-app-sandbox]
#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AppDelegate.h"
#include "TSRCommandDelegate.h"
#include "TSRPlugin.h"
#include "TSRPluginClassRegistry.h"
#include "TSRPluginResult.h"
#include "TSRViewController.h"
#include "platform/AppContainer.h"
#include "platform/AppSandbox.h"
#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/GLibPtr.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/WorkerConfinement.h"
#include "platform/gtk/GtkDevice.h"

namespace {

struct Run {
    gint64 mainStart = 0;
    gint64 launchRealtimeNs = 0;  // --t0: wall clock of the launch, in ns
    long calls = 1000;
    long warmup = 50;
    long batch = 10000;
    bool startupOnly = false;
    bool noAppSandbox = false;  // --no-app-sandbox: measured without the app sandbox
    // Round trip.
    long received = 0;
    gint64 last = 0;
    std::vector<double> roundTrips;  // microseconds
    // Batch.
    gint64 batchStart = 0;
    gint64 batchLastRun = 0;
    long batchRun = 0;
    bool finished = false;
};

Run theRun;

void printLine(const char* metric, const std::string& fields) {
    std::printf("{\"bench\":\"tessaro_shell\",\"metric\":\"%s\",%s}\n", metric, fields.c_str());
    std::fflush(stdout);
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

void finish() {
    theRun.finished = true;
    platform::quitMainLoop();
}

// The bench plug-in: "echo" answers with its argument, "count" counts batch commands,
// "batchDone" ends the batch measurement.
class BenchEcho : public TSRPlugin {
public:
    TSR_PLUGIN_CLASS(BenchEcho)
    BenchEcho() {
        registerAction("echo", &BenchEcho::echo);
        registerAction("count", &BenchEcho::count);
        registerAction("batchDone", &BenchEcho::batchDone);
    }

    void echo(const TSRInvokedUrlCommand& command) {
        Run& run = theRun;
        const gint64 now = g_get_monotonic_time();
        if (run.received > run.warmup) run.roundTrips.push_back(static_cast<double>(now - run.last));
        run.last = now;
        ++run.received;
        if (run.received > run.warmup + run.calls) {
            reportRoundTrips();
            startBatch();
            return;
        }
        Json n = command.argumentAtIndex(0);
        sendResult(TSRPluginResult::resultWithStatusMessageAsInt(TSRCommandStatus_OK,
                                                                 n.is_number_integer() ? n.get<int32_t>() : 0),
                   command.callbackId());
    }

    void count(const TSRInvokedUrlCommand& command) {
        ++theRun.batchRun;
        theRun.batchLastRun = g_get_monotonic_time();
        sendResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK), command.callbackId());
    }

    void batchDone(const TSRInvokedUrlCommand& command) {
        const gint64 now = g_get_monotonic_time();
        Run& run = theRun;
        const double answered = static_cast<double>(now - run.batchStart) / 1e6;
        const double executed = static_cast<double>(run.batchLastRun - run.batchStart) / 1e6;
        char fields[512];
        std::snprintf(fields, sizeof fields,
                      "\"commands\":%ld,\"run\":%ld,\"answered_in_page\":%s,\"seconds_all_answered\":%.3f,"
                      "\"commands_per_s_answered\":%.0f,\"seconds_all_run\":%.3f,\"commands_per_s_run\":%.0f",
                      run.batch, run.batchRun, tsrDumpCompact(command.argumentAtIndex(0)).c_str(), answered,
                      static_cast<double>(run.batch) / answered, executed,
                      static_cast<double>(run.batchRun) / std::max(executed, 1e-9));
        printLine("batch", fields);
        finish();
    }

private:
    void reportRoundTrips() {
        const auto& trips = theRun.roundTrips;
        double sum = 0;
        for (double v : trips) sum += v;
        double mean = trips.empty() ? 0 : sum / static_cast<double>(trips.size());
        char fields[512];
        std::snprintf(fields, sizeof fields,
                      "\"calls\":%zu,\"mean_us\":%.1f,\"p50_us\":%.1f,\"p95_us\":%.1f,\"min_us\":%.1f,\"max_us\":%.1f",
                      trips.size(), mean, percentile(trips, 0.5), percentile(trips, 0.95), percentile(trips, 0.0),
                      percentile(trips, 1.0));
        printLine("roundtrip", fields);
    }

    void startBatch() {
        if (theRun.batch <= 0) {
            finish();
            return;
        }
        theRun.batchStart = g_get_monotonic_time();
        // The script runs inside the shell's wrapped evaluation, which hands the queue over.
        if (auto delegate = commandDelegate()) delegate->evalJs("queueBatch(" + std::to_string(theRun.batch) + ");");
    }
};

TSR_REGISTER_PLUGIN(BenchEcho)

const char* kConfig = R"(<?xml version='1.0' encoding='utf-8'?>
<widget id="org.orvane.tessaro.bench" version="1.0.0" xmlns="http://www.w3.org/ns/widgets">
    <name>Bench</name>
    <content src="index.html" />
    <feature name="Bench"><param name="ios-package" value="BenchEcho" /></feature>
    <preference name="FadeSplashScreenDuration" value="250" />
</widget>
)";

const char* kInfoPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>org.orvane.tessaro.bench</string>
<key>CFBundleDisplayName</key><string>Bench</string>
</dict></plist>
)";

// A page as small as the bare program's, plus the bridge script.
const char* kPage = R"html(<!doctype html><html><head><title>bench</title><script src="tessaro.js"></script><script>
function ping(i) {
  tessaro.exec(function (n) { ping(n + 1); }, null, 'Bench', 'echo', [i]);
}
function queueBatch(n) {
  var answered = 0;
  tessaro.exec.setBridgeMode('batch');
  for (var i = 0; i < n; i++) {
    tessaro.exec(function () {
      if (++answered === n) {
        tessaro.exec.setBridgeMode('direct');
        tessaro.exec(null, null, 'Bench', 'batchDone', [answered]);
      }
    }, null, 'Bench', 'count', [i]);
  }
}
</script></head><body>shell</body></html>)html";

std::string sourceDir() { return TSR_SOURCE_DIR; }

bool writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    Run& run = theRun;
    run.mainStart = g_get_monotonic_time();
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--startup-only") == 0)
            run.startupOnly = true;
        else if (hasValue && std::strcmp(argv[i], "--calls") == 0)
            run.calls = std::max(1L, std::atol(argv[++i]));
        else if (hasValue && std::strcmp(argv[i], "--warmup") == 0)
            run.warmup = std::max(0L, std::atol(argv[++i]));
        else if (hasValue && std::strcmp(argv[i], "--batch") == 0)
            run.batch = std::max(0L, std::atol(argv[++i]));
        else if (hasValue && std::strcmp(argv[i], "--t0") == 0)
            run.launchRealtimeNs = std::atoll(argv[++i]);
        else if (std::strcmp(argv[i], "--no-app-sandbox") == 0)
            run.noAppSandbox = true;
    }
    platform::initMainThread();
    g_setenv("GTK_A11Y", "none", FALSE);  // as bare_webkit runs

    // The bundle: config.xml, Info.plist and www/ with the repository's bridge script.
    platform::GCharPtr dir(g_dir_make_tmp("tsr-bench-XXXXXX", nullptr));
    if (!dir) return 1;
    const std::string root = dir.get();
    g_mkdir_with_parents((root + "/App/www").c_str(), 0700);
    std::ifstream bridge(sourceDir() + "/js/tessaro.js", std::ios::binary);
    std::string bridgeSource((std::istreambuf_iterator<char>(bridge)), std::istreambuf_iterator<char>());
    if (bridgeSource.empty() || !writeFile(root + "/App/config.xml", kConfig) ||
        !writeFile(root + "/App/Info.plist", kInfoPlist) || !writeFile(root + "/App/www/index.html", kPage) ||
        !writeFile(root + "/App/www/tessaro.js", bridgeSource)) {
        std::fprintf(stderr, "shell_webkit: cannot write the bench bundle under %s\n", root.c_str());
        return 1;
    }

    auto device = platform::GtkDevice::create();
    if (!device) {
        std::fprintf(stderr, "shell_webkit: no display (run it under xvfb-run -a)\n");
        return 1;
    }
    platform::Device::setCurrent(device);
    platform::setLogSink([](std::string_view) {});  // the shell's start-up lines are not measured output
    platform::Bundle::setMainBundle(platform::Bundle::bundleWithPath(root + "/App"));
    platform::AppContainer::setRoot(root + "/data");
    platform::UserDefaults::resetStandard();
    // The app sandbox as the runner sets it up (both walls), unless measured without it.
    platform::AppSandbox::setEnabled(!run.noAppSandbox);
    if (!run.noAppSandbox) platform::WorkerConfinement::arm();

    auto token = std::make_shared<int>(0);
    platform::NotificationCenter::defaultCenter().addObserver(
        token, kTSRPageDidLoadNotification, [token](const platform::Notification&) {
            if (*token) return;
            *token = 1;
            const gint64 now = g_get_monotonic_time();
            char fields[160];
            double sinceLaunch =
                theRun.launchRealtimeNs
                    ? (static_cast<double>(g_get_real_time()) * 1000.0 - static_cast<double>(theRun.launchRealtimeNs)) /
                          1e6
                    : -1;
            std::snprintf(fields, sizeof fields, "\"ms_since_main\":%.1f,\"ms_since_launch\":%.1f",
                          static_cast<double>(now - theRun.mainStart) / 1000.0, sinceLaunch);
            printLine("startup_to_page_did_load", fields);
            if (theRun.startupOnly) {
                finish();
                return;
            }
            auto app = std::dynamic_pointer_cast<TSRAppDelegate>(platform::Application::shared().delegate());
            if (auto web = app && app->viewController() ? app->viewController()->webView() : nullptr)
                web->evaluateJavaScript("ping(0)", {});
        });

    auto& application = platform::Application::shared();
    application.setDelegate(std::make_shared<AppDelegate>());
    application.launch();
    if (auto failure = application.launchFailure()) {
        std::fprintf(stderr, "shell_webkit: the app did not start: %s\n", failure->c_str());
        return 1;
    }
    // A run that stalls ends after a minute instead of hanging the comparison.
    platform::dispatchMainAfter(60, [] {
        std::fprintf(stderr, "shell_webkit: timed out\n");
        finish();
    });
    platform::runMainLoop();

    application.reset();
    platform::Device::setCurrent(nullptr);
    device.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return theRun.finished ? 0 : 1;
}
