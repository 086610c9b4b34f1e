// The app sandbox with a real page in the window: the window starts, draws and runs the bridge with
// the sandbox on; the page reaches its container but not a file beside it (neither through the file
// plug-in nor through the app scheme's "/_app_file_"); and its local storage, kept in the container,
// survives a restart.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "RunnerProcess.h"
#include "TestApp.h"
#include "platform/Landlock.h"

using e2e::RunnerProcess;
using e2e::reported;
using e2e::TestApp;
using e2e::script;

namespace {

const char* kSecret = "the user's private key";

const char* kConfig = R"(<preference name="scheme" value="app" />
<feature name="File"><param name="ios-package" value="TSRFile" /></feature>)";

// call(action, args) as a promise; report(name, promise) logs "NAME: JSON" or "NAME failed: JSON".
const char* kPage = R"html(<h1 style='background:#036;color:#fff'>sandboxed</h1><script>
function call(action, args) {
  return new Promise(function (resolve, reject) {
    tessaro.exec(resolve, function (e) { reject(e); }, 'File', action, args);
  });
}
function report(name, promise) {
  promise.then(function (value) { log(name + ': ' + JSON.stringify(value)); },
               function (e) { log(name + ' failed: ' + JSON.stringify(e)); });
}
function status(path) { return fetch('/_app_file_' + path).then(function (r) { return r.status; }); }
</script>)html";

}  // namespace

TEST(AppSandboxApp, WindowRunsConfinedToItsContainerAndKeepsLocalStorageAcrossRestarts) {
    TestApp app(kConfig, {{"index.html", e2e::bridgePage(kPage)}});
    e2e::TempFolder outside, out;
    outside.write("id_rsa", kSecret);
    const std::string secret = (outside.path() / "id_rsa").string();
    const std::string png = (out.path() / "shot.png").string();
    std::filesystem::create_directories(app.dataPath() + "/Documents");
    std::ofstream(app.dataPath() + "/Documents/note.txt") << "the app's note";
    {
        START_RUNNER(runner, app, {"--screenshot", png});
        ASSERT_TRUE(runner.waitFor(e2e::logContaining("ready: app://"))) << runner.transcript();
        EXPECT_EQ(runner.received(e2e::logContaining("App sandbox: pages reach the app's data container")).size(), 1u)
            << runner.transcript();
        const size_t confined = runner.received(e2e::logContaining("confined with Landlock")).size();
        EXPECT_EQ(confined, platform::LandlockRuleset::abiVersion() > 0 ? 1u : 0u) << runner.transcript();
        ASSERT_TRUE(runner.waitFor(e2e::event("screenshot"), 30)) << runner.transcript();
        EXPECT_GT(std::filesystem::file_size(png), 100u);

        // Through the bridge: the container's file is read on a confined worker; the one beside it is not.
        runner.send(script("report('inside', call('readAsText', ['file://" + app.dataPath() +
                           "/Documents/note.txt', 'UTF-8', 0, -1]))"));
        auto inside = runner.waitFor(reported("inside"), 20);
        ASSERT_TRUE(inside) << runner.transcript();
        EXPECT_EQ(inside->value("text", ""), "inside: \"the app's note\"");
        runner.send(script("report('outside', call('readAsText', ['file://" + secret + "', 'UTF-8', 0, -1]))"));
        auto refused = runner.waitFor(reported("outside"), 20);
        ASSERT_TRUE(refused) << runner.transcript();
        EXPECT_EQ(refused->value("text", ""), "outside failed: 2");
        runner.send(script("report('scheme', Promise.all([status('" + app.dataPath() + "/Documents/note.txt'), status('" +
                           secret + "')]))"));
        auto statuses = runner.waitFor(reported("scheme"), 20);
        ASSERT_TRUE(statuses) << runner.transcript();
        EXPECT_EQ(statuses->value("text", ""), "scheme: [200,404]");

        runner.send(script("localStorage.setItem('kept', 'across restarts'); log('stored')"));
        ASSERT_TRUE(runner.waitFor(e2e::logLine("stored"))) << runner.transcript();
        runner.send({{"op", "quit"}});
        EXPECT_EQ(runner.finish(), 0) << runner.transcript();
        EXPECT_EQ(runner.transcript().find(kSecret), std::string::npos);
    }
    // WebKit keeps the website data in the container, as a phone does.
    EXPECT_TRUE(std::filesystem::is_directory(app.dataPath() + "/Library/WebKit"));
    {
        START_RUNNER(runner, app);
        ASSERT_TRUE(runner.waitFor(e2e::logContaining("ready: "))) << runner.transcript();
        runner.send(script("log('kept: ' + localStorage.getItem('kept'))"));
        EXPECT_TRUE(runner.waitFor(e2e::logLine("kept: across restarts"))) << runner.transcript();
        runner.send({{"op", "quit"}});
        EXPECT_EQ(runner.finish(), 0) << runner.transcript();
    }
}

TEST(AppSandboxApp, NoAppSandboxTurnsItOffWithALogLine) {
    TestApp app(kConfig, {{"index.html", e2e::bridgePage(kPage)}});
    e2e::TempFolder outside;
    outside.write("readable.txt", "debugging");
    START_RUNNER(runner, app, {"--no-app-sandbox"});
    ASSERT_TRUE(runner.waitFor(e2e::logContaining("ready: "))) << runner.transcript();
    EXPECT_EQ(runner.received(e2e::logContaining("App sandbox is off (--no-app-sandbox)")).size(), 1u)
        << runner.transcript();
    runner.send(script("report('outside', call('readAsText', ['file://" + (outside.path() / "readable.txt").string() +
                       "', 'UTF-8', 0, -1]))"));
    auto read = runner.waitFor(reported("outside"), 20);
    ASSERT_TRUE(read) << runner.transcript();
    EXPECT_EQ(read->value("text", ""), "outside: \"debugging\"");
    runner.send({{"op", "quit"}});
    EXPECT_EQ(runner.finish(), 0) << runner.transcript();
}
