// The status bar, the on-screen keyboard and toasts of the phone window with real pages: the web
// view's frame as the bar hides and shows, a focused field bringing the keyboard and its events
// into the page, a toast shown and tapped; and a screenshot with all three on screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "RunnerProcess.h"
#include "TestApp.h"

using e2e::RunnerProcess;
using e2e::TestApp;
using e2e::script;

namespace {

const char* kFeatures = R"(
    <feature name="StatusBar"><param name="ios-package" value="TSRStatusBar" /><param name="onload" value="true" /></feature>
    <feature name="Keyboard"><param name="ios-package" value="NimbraKeyboard" /><param name="onload" value="true" /></feature>
    <feature name="Toast"><param name="ios-package" value="Toast" /></feature>
)";

// Logs the status bar's events, the keyboard's window events and the toast's answers.
const char* kPage = R"html(<input id="name" type="text" style="margin-top:300px;font-size:20px">
<script>
tessaro.plugins.Keyboard = {};
window.addEventListener('native.keyboardshow', function (e) {
  log('keyboard show ' + e.keyboardHeight + ' ' + tessaro.plugins.Keyboard.isVisible);
});
window.addEventListener('native.keyboardhide', function () { log('keyboard hide ' + tessaro.plugins.Keyboard.isVisible); });
document.addEventListener('deviceready', function () {
  tessaro.exec(function (e) { log('status bar ' + JSON.stringify(e) + ' ' + window.innerHeight); }, null,
               'StatusBar', '_ready', []);
});
function bar(action, args) { tessaro.exec(null, null, 'StatusBar', action, args || []); }
function toast(message, position) {
  tessaro.exec(function (e) { if (e) log('toast ' + e.event + ' ' + e.message); },
               function (e) { log('toast failed ' + e); }, 'Toast', 'show',
               [{message: message, duration: '20000', position: position,
                 styling: {backgroundColor: '#1E3A8A', opacity: 0.9}}]);
}
</script>)html";

// Logs the page's height once it is `expected` (the window lays the web view out a moment after
// its frame changed), or after two seconds whatever it is.
Json logHeightWhen(int expected) {
    return script("(function poll(n) { if (window.innerHeight === " + std::to_string(expected) +
                  " || n > 40) log('height ' + window.innerHeight); else setTimeout(function () { poll(n + 1); }, 50); "
                  "})(0)");
}

}  // namespace

TEST(DeviceScreen, StatusBarHidesAndShowsWithTheWebViewFrame) {
    TestApp app(kFeatures, {{"index.html", e2e::bridgePage(kPage)}});
    START_RUNNER(runner, app);
    ASSERT_TRUE(runner.waitFor(e2e::logContaining("status bar true"))) << runner.transcript();
    auto onBar = [](const std::string& key, const Json& value) {
        return [key, value](const Json& e) { return e.value("event", "") == "statusBar" && e.value(key, Json()) == value; };
    };
    runner.send(script("bar('overlaysWebView', [false]); bar('backgroundColorByHexString', ['#C81E1E'])"));
    auto strip = runner.waitFor(onBar("stripColor", "#C81E1E"));
    ASSERT_TRUE(strip) << runner.transcript();
    EXPECT_EQ((*strip)["webViewFrame"]["y"], 47);
    EXPECT_EQ((*strip)["webViewFrame"]["height"], 844 - 47);
    runner.send(logHeightWhen(797));
    EXPECT_TRUE(runner.waitFor(e2e::logLine("height 797"))) << runner.transcript();

    runner.send(script("bar('hide')"));
    ASSERT_TRUE(runner.waitFor(e2e::logContaining("status bar false"))) << runner.transcript();
    auto hidden = runner.waitFor(onBar("visible", false));
    ASSERT_TRUE(hidden);
    runner.send(logHeightWhen(844));
    EXPECT_TRUE(runner.waitFor(e2e::logLine("height 844"))) << runner.transcript();

    runner.send(script("bar('show')"));
    ASSERT_TRUE(runner.waitFor(e2e::logContaining("status bar true"), 20, 2)) << runner.transcript();
    runner.send(logHeightWhen(797));
    EXPECT_TRUE(runner.waitFor(e2e::logLine("height 797"), 20, 2)) << runner.transcript();

    runner.send({{"op", "tapStatusBar"}});
    EXPECT_TRUE(runner.waitFor(e2e::logContaining("status bar {\"type\":\"tap\"}"))) << runner.transcript();
    runner.send({{"op", "quit"}});
    EXPECT_EQ(runner.finish(), 0) << runner.transcript();
}

TEST(DeviceScreen, AFocusedFieldBringsTheKeyboardAndItsEventsIntoThePage) {
    TestApp app(kFeatures, {{"index.html", e2e::bridgePage(kPage)}});
    START_RUNNER(runner, app);
    ASSERT_TRUE(runner.waitFor(e2e::logContaining("status bar true"))) << runner.transcript();
    runner.send(script("document.getElementById('name').focus()"));
    // The accessory bar is left out by default: the keyboard is the profile's 291 high.
    EXPECT_TRUE(runner.waitFor(e2e::logLine("keyboard show 291 true"))) << runner.transcript();
    runner.send(script("document.getElementById('name').blur()"));
    EXPECT_TRUE(runner.waitFor(e2e::logLine("keyboard hide false"))) << runner.transcript();

    runner.send(script("tessaro.exec(null, null, 'Keyboard', 'hideKeyboardAccessoryBar', [false]);"
                       "document.getElementById('name').focus()"));
    EXPECT_TRUE(runner.waitFor(e2e::logLine("keyboard show 335 true"))) << runner.transcript();
    // close: the field gives up the focus, and the keyboard goes.
    runner.send(script("tessaro.exec(null, null, 'Keyboard', 'close', [])"));
    EXPECT_TRUE(runner.waitFor(e2e::logLine("keyboard hide false"), 20, 2)) << runner.transcript();
    runner.send(script("log('focused ' + (document.activeElement === document.getElementById('name')))"));
    EXPECT_TRUE(runner.waitFor(e2e::logLine("focused false"))) << runner.transcript();
    runner.send({{"op", "quit"}});
    EXPECT_EQ(runner.finish(), 0) << runner.transcript();
}

TEST(DeviceScreen, AToastIsShownOverThePageAndTapped) {
    TestApp app(kFeatures, {{"index.html", e2e::bridgePage(kPage)}});
    START_RUNNER(runner, app);
    ASSERT_TRUE(runner.waitFor(e2e::logContaining("status bar true"))) << runner.transcript();
    runner.send(script("toast('Saved to your library', 'bottom')"));
    auto shown = runner.waitFor(
        [](const Json& e) { return e.value("event", "") == "toast" && e.value("action", "") == "shown"; });
    ASSERT_TRUE(shown) << runner.transcript();
    EXPECT_EQ((*shown)["message"], "Saved to your library");
    const Json& frame = (*shown)["frame"];
    EXPECT_DOUBLE_EQ(frame["x"].get<double>() + frame["width"].get<double>() / 2, 390 / 2.0);
    EXPECT_GT(frame["width"].get<double>(), 32);
    runner.send({{"op", "wait"}, {"ms", 400}});
    runner.send({{"op", "tap"}, {"toast", true}});
    EXPECT_TRUE(runner.waitFor(e2e::logLine("toast touch Saved to your library"))) << runner.transcript();
    EXPECT_TRUE(runner.waitFor(
        [](const Json& e) { return e.value("event", "") == "toast" && e.value("action", "") == "hidden"; }))
        << runner.transcript();
    runner.send(script("toast('x', 'Top')"));
    EXPECT_TRUE(runner.waitFor(e2e::logContaining("toast failed invalid position"))) << runner.transcript();
    runner.send({{"op", "quit"}});
    EXPECT_EQ(runner.finish(), 0) << runner.transcript();
}

// The window with the status bar (light content over a coloured strip), the keyboard up for a
// focused field and a toast over the page, saved where TSR_SCREENSHOT_DIR says (or a temporary
// folder) for a person to look at.
TEST(DeviceScreen, ScreenshotWithStatusBarKeyboardAndToast) {
    const char* page = R"html(<script>
document.addEventListener('deviceready', function () {
  bar('overlaysWebView', [false]);
  bar('backgroundColorByHexString', ['#1E3A8A']);
  bar('styleLightContent');
  document.getElementById('name').focus();
  toast('Saved to your library', 'center');
});
</script>)html";
    TestApp app(kFeatures, {{"index.html", e2e::bridgePage(std::string(kPage) + page)}});
    const char* dir = std::getenv("TSR_SCREENSHOT_DIR");
    e2e::TempFolder folder;
    const std::string path = (dir ? std::filesystem::path(dir) : folder.path()) / "device-screen.png";
    START_RUNNER(runner, app, {"--screenshot", path});
    ASSERT_TRUE(runner.waitFor(e2e::event("screenshot"), 30)) << runner.transcript();
    EXPECT_TRUE(std::filesystem::exists(path));
    runner.send({{"op", "quit"}});
    EXPECT_EQ(runner.finish(), 0) << runner.transcript();
}
