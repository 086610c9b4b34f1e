// A page of many assets (scripts, styles, images) served by the shell's own scheme handlers in the
// window: with the default engine over the application scheme (app://localhost) or with the
// alternate engine over its local scheme (nimbra://localhost). After a first load it loads the
// page again and again and times each from the request to "TSRPageDidLoadNotification" (WebKit's
// load finished, so every asset is in). WebKit's memory cache is off, so every load asks the
// handler for every asset. Figures are JSON lines on stdout; bench/engine_assets.sh compares them.
// Usage: asset_page_webkit --engine default|alternate [--loads N] [--assets N]
#include <glib.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AppDelegate.h"
#include "TSRPlugin.h"
#include "TSRViewController.h"
#include "platform/AppContainer.h"
#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/GLibPtr.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/gtk/GtkDevice.h"

namespace {

// Builds a throwaway app bundle, launches it in a GTK window and measures repeated reloads of its
// page. The work is driven by notifications: main registers pageDidLoad and enters the main loop,
// each finished load records its time and calls loadAgain, and the last one prints the figures and
// calls finish, which ends the loop. theRun holds the settings, the timings and the progress
// shared by main and these callbacks. The bundle, data folder, device and observer must be in
// place before launch, because launching starts the first load.
struct Run {
    std::string engine = "default";
    // Counts timed reloads only: with 20 the page is loaded 21 times.
    long loads = 20;
    long assets = 200;
    // One entry for each timed reload, in milliseconds and in the order they ran.
    std::vector<double> ms;
    // Monotonic clock reading in microseconds, taken just before the latest reload.
    gint64 started = 0;
    bool firstSeen = false;
    // Set only by finish(), so it stays false if the main loop ends some other way, and main then
    // returns 1.
    bool finished = false;
};

Run theRun;

// Creates the parent folders first, because ofstream makes a missing file but not a missing
// folder. An existing file is replaced.
bool writeFile(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
    return static_cast<bool>(out);
}

// index.html naming `count` assets, a third each scripts, styles and images, and the assets.
bool writeSite(const std::string& www, long count) {
    // Scripts and stylesheets are collected for the head and images for the body; index.html is
    // written last from both.
    std::string head, body;
    for (long i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        // The remainder picks the kind: 200 assets give 67 scripts, 67 stylesheets and 66 images.
        // The number i is part of each name, so no two assets share a URL.
        switch (i % 3) {
            case 0:
                // The 2000 spaces give the file some size without giving the engine more script to
                // run.
                head += "<script src=\"js/s" + n + ".js\"></script>\n";
                if (!writeFile(www + "/js/s" + n + ".js", "window.s" + n + " = " + n + ";\n" + std::string(2000, ' ')))
                    return false;
                break;
            case 1:
                head += "<link rel=\"stylesheet\" href=\"css/c" + n + ".css\">\n";
                if (!writeFile(www + "/css/c" + n + ".css", ".c" + n + " { margin: " + n + "px; }\n" + std::string(2000, ' ')))
                    return false;
                break;
            default:
                body += "<img src=\"img/i" + n + ".svg\" width=\"4\" height=\"4\">\n";
                // The fill repeats the last digit of i six times, so asset 11 gets #111111.
                if (!writeFile(www + "/img/i" + n + ".svg",
                               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"><rect width=\"4\" "
                               "height=\"4\" fill=\"#" + std::string(6, "0123456789"[i % 10]) + "\"/></svg>"))
                    return false;
        }
    }
    return writeFile(www + "/index.html",
                     "<!doctype html><html><head><title>assets</title>\n" + head + "</head><body>\n" + body + "</body></html>\n");
}

// Takes its own copy to sort, so the caller's list keeps its order. p runs from 0 to 1 and is
// rounded to the nearest position.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // With 20 values, p 0.5 gives 0.5 * 19 + 0.5 = 10, the eleventh smallest; p 0 gives the
    // minimum and p 1 the maximum.
    size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

void finish() {
    theRun.finished = true;
    platform::quitMainLoop();
}

// Null when the delegate is of another type or has no view controller yet; loadAgain then ends the
// run.
std::shared_ptr<platform::WebView> pageWebView() {
    auto app = std::dynamic_pointer_cast<TSRAppDelegate>(platform::Application::shared().delegate());
    return app && app->viewController() ? app->viewController()->webView() : nullptr;
}

void loadAgain() {
    auto web = pageWebView();
    if (!web) return finish();
    // The clock is read right before the reload, so looking up the web view is not part of the
    // time.
    theRun.started = g_get_monotonic_time();
    web->reload();
}

// Runs once for each finished load. The next reload starts only from here, so loads do not overlap
// and started belongs to the load that has just ended.
void pageDidLoad() {
    Run& run = theRun;
    if (!run.firstSeen) {
        run.firstSeen = true;  // the first load also starts the web content process: not counted
        loadAgain();
        return;
    }
    // Taken before anything else is done for this load; dividing by 1000 turns microseconds into
    // milliseconds.
    run.ms.push_back(static_cast<double>(g_get_monotonic_time() - run.started) / 1000.0);
    if (static_cast<long>(run.ms.size()) < run.loads) {
        loadAgain();
        return;
    }
    double sum = 0;
    for (double v : run.ms) sum += v;
    std::printf("{\"bench\":\"asset_page\",\"engine\":\"%s\",\"assets\":%ld,\"loads\":%zu,\"mean_ms\":%.2f,"
                "\"p50_ms\":%.2f,\"min_ms\":%.2f,\"max_ms\":%.2f}\n",
                run.engine.c_str(), run.assets, run.ms.size(), sum / static_cast<double>(run.ms.size()),
                percentile(run.ms, 0.5), percentile(run.ms, 0), percentile(run.ms, 1));
    // Pushes the line out at once, so a script reading through a pipe has it before teardown
    // begins.
    std::fflush(stdout);
    finish();
}

}  // namespace

int main(int argc, char** argv) {
    Run& run = theRun;
    // Stops one short of the end so that argv[++i] exists; an option without a value is passed
    // over, as are unknown arguments.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--engine") == 0)
            run.engine = argv[++i];
        else if (std::strcmp(argv[i], "--loads") == 0)
            run.loads = std::max(1L, std::atol(argv[++i]));
        else if (std::strcmp(argv[i], "--assets") == 0)
            run.assets = std::max(1L, std::atol(argv[++i]));
    }
    if (run.engine != "default" && run.engine != "alternate") {
        std::fprintf(stderr, "asset_page_webkit: --engine default|alternate\n");
        return 2;
    }
    platform::initMainThread();
    // FALSE keeps a value already set by the caller. It has to come before the device is created,
    // as GTK reads the variable when it starts.
    g_setenv("GTK_A11Y", "none", FALSE);

    platform::GCharPtr dir(g_dir_make_tmp("tsr-assets-XXXXXX", nullptr));
    if (!dir) return 1;
    const std::string root = dir.get();
    // The alternate engine is chosen by preference and also needs navigation to its own scheme
    // allowed.
    const std::string engine = run.engine == "alternate"
                                   ? "<preference name=\"TessaroWebViewEngine\" value=\"TSRWKWebViewEngine\" />\n"
                                     "<allow-navigation href=\"nimbra://*\" />\n"
                                   : "<preference name=\"scheme\" value=\"app\" />\n";
    const std::string config = "<?xml version='1.0' encoding='utf-8'?>\n<widget id=\"org.orvane.tessaro.assets\" "
                               "version=\"1.0.0\">\n<content src=\"index.html\" />\n"
                               "<feature name=\"Filter\"><param name=\"ios-package\" value=\"TSRIntentAndNavigationFilter\" />"
                               "<param name=\"onload\" value=\"true\" /></feature>\n" +
                               engine + "</widget>\n";
    if (!writeFile(root + "/App/config.xml", config) ||
        !writeFile(root + "/App/Info.plist",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                   "<key>CFBundleIdentifier</key><string>org.orvane.tessaro.assets</string></dict></plist>\n") ||
        !writeSite(root + "/App/www", run.assets)) {
        std::fprintf(stderr, "asset_page_webkit: cannot write the bundle under %s\n", root.c_str());
        return 1;
    }

    auto device = platform::GtkDevice::create();
    if (!device) {
        std::fprintf(stderr, "asset_page_webkit: no display (run it under xvfb-run -a)\n");
        return 1;
    }
    // Set on the default context before launch, so it already applies to the first load.
    webkit_web_context_set_cache_model(webkit_web_context_get_default(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    platform::Device::setCurrent(device);
    platform::setLogSink([](std::string_view) {});
    // The bundle and the data folder both lie under root, so removing root at the end clears them
    // together.
    platform::Bundle::setMainBundle(platform::Bundle::bundleWithPath(root + "/App"));
    platform::AppContainer::setRoot(root + "/data");
    platform::UserDefaults::resetStandard();

    // The token only identifies the observer, and its 0 is not used. It lives in main until the
    // loop has ended.
    auto token = std::make_shared<int>(0);
    platform::NotificationCenter::defaultCenter().addObserver(
        token, kTSRPageDidLoadNotification, [](const platform::Notification&) { pageDidLoad(); });

    auto& application = platform::Application::shared();
    application.setDelegate(std::make_shared<AppDelegate>());
    application.launch();
    if (auto failure = application.launchFailure()) {
        std::fprintf(stderr, "asset_page_webkit: the app did not start: %s\n", failure->c_str());
        return 1;
    }
    // Without this a load that does not report its end would leave the main loop waiting forever.
    platform::dispatchMainAfter(120, [] {
        std::fprintf(stderr, "asset_page_webkit: timed out\n");
        finish();
    });
    platform::runMainLoop();

    // The application is reset before the device it ran on is released, and the folder with their
    // files is removed last.
    application.reset();
    platform::Device::setCurrent(nullptr);
    device.reset();
    // With an error code remove_all does not throw, so a failed cleanup leaves the result as it
    // is.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    // No timings means failure, for instance when the web view was missing after the first load.
    return theRun.finished && !theRun.ms.empty() ? 0 : 1;
}
