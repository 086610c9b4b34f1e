// Apps on the alternate web view engine in the window: the example app switched to it by its
// preference, pages, scripts, styles and images over the local scheme (and nothing beside the web
// root), and a snapshot folder that the page records and that a restart serves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "RunnerProcess.h"
#include "TestApp.h"

using e2e::RunnerProcess;
using e2e::script;
using e2e::TestApp;

namespace {

// Goes inside the widget element. The preference and the feature name the same class, and the
// allow entry covers the nimbra: addresses that the pages are then loaded from.
const char* kEngine = R"(<preference name="TessaroWebViewEngine" value="TSRWKWebViewEngine" />
<feature name="NimbraWebView"><param name="ios-package" value="TSRWKWebViewEngine" /></feature>
<allow-navigation href="nimbra://*" />)";

// One unit wide, so a naturalWidth of 1 in the page shows that the image was really loaded and
// decoded.
const char* kDot = R"(<svg xmlns="http://www.w3.org/2000/svg" width="1" height="1"><rect width="1" height="1"/></svg>)";

std::string snapshotsFolder(const TestApp& app) {
    return app.dataPath() + "/Library/NoCloud/nimbra_built_snapshots";
}

}  // namespace

TEST(AlternateEngine, TheExampleAppRunsOnItByItsPreference) {
    e2e::TempFolder folder;
    const auto bundle = folder.path() / "Hello";
    // Works on a copy, because config.xml is rewritten below and the example in the source tree
    // must stay as it is.
    std::filesystem::copy(std::string(TSR_SOURCE_DIR) + "/examples/hello", bundle,
                          std::filesystem::copy_options::recursive);
    std::string config;
    {
        // The inner scope closes the file before the same path is written again.
        std::ifstream in(bundle / "config.xml");
        config.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Inserts before the last closing widget tag, so the engine's entries are children of the
    // widget and come after the example's own. The tag has to be there: without it rfind gives
    // npos and insert throws.
    config.insert(config.rfind("</widget>"), std::string(kEngine) + "\n");
    folder.write("Hello/config.xml", config);
    std::filesystem::create_directories(folder.path() / "data");
    RunnerProcess runner({bundle.string(), "--data", (folder.path() / "data").string(), "--control", "-"});
    ASSERT_TRUE(runner.started());
    ASSERT_TRUE(runner.waitFor(e2e::event("ready"), 30)) << runner.transcript();
    EXPECT_TRUE(runner.waitFor(e2e::logLine("Using Nimbra WKWebView"))) << runner.transcript();
    ASSERT_FALSE(runner.received(e2e::event("load")).empty());
    // The first load already has to be on the local scheme; a later one there would not show that
    // the preference picked the engine at startup.
    EXPECT_EQ(runner.received(e2e::event("load")).front().value("url", ""), "nimbra://localhost");
    // The bridge both ways: the greeting comes from the native plug-in.
    EXPECT_TRUE(runner.waitFor(e2e::logLine("page shows: Hello, World!"))) << runner.transcript();
    runner.send({{"op", "quit"}});
    EXPECT_EQ(runner.finish(), 0) << runner.transcript();
}

// The page gathers everything into one log line, so a single comparison covers script, style,
// image and four fetches. The load promise is made before deviceready is listened for, so either
// event may come first, and the line is written only after both, when the style and image are in.
// The statuses follow the order of the calls: a missing file and two encoded climbs out of www
// give 404, while some/route, a path with no extension and no file, gives 200. A fetch that is
// rejected would show as "failed" instead of a number.
TEST(AlternateEngine, AssetsComeOverTheLocalSchemeAndNothingBesideTheWebRoot) {
    TestApp app(kEngine, {{"index.html", e2e::bridgePage(R"html(<link rel="stylesheet" href="css/app.css">
<script src="js/app.js"></script>
<img id="dot" src="img/dot.svg">
<script>
function status(path) { return fetch(path).then(function (r) { return r.status; }, function () { return 'failed'; }); }
var loaded = new Promise(function (r) { window.addEventListener('load', r); });
document.addEventListener('deviceready', function () {
  loaded.then(function () { return Promise.all([status('missing.css'), status('..%2Fconfig.xml'), status('css/..%2F..%2FInfo.plist'),
               status('some/route')]); }).then(function (s) {
    log('app.js ' + window.appScript + ', colour ' + getComputedStyle(document.body).color +
        ', dot ' + document.getElementById('dot').naturalWidth + ', statuses ' + s.join(' '));
  });
});
</script>)html")},
                                 {"js/app.js", "window.appScript = 'ran';"},
                                 {"css/app.css", "body { color: rgb(1, 2, 3); }"},
                                 {"img/dot.svg", kDot}});
    START_RUNNER(runner, app);
    ASSERT_TRUE(runner.waitFor(e2e::logContaining("ready: nimbra://localhost"))) << runner.transcript();
    EXPECT_TRUE(runner.waitFor(e2e::logLine("app.js ran, colour rgb(1, 2, 3), dot 1, statuses 404 404 404 200")))
        << runner.transcript();
    runner.send({{"op", "quit"}});
    EXPECT_EQ(runner.finish(), 0) << runner.transcript();
}

TEST(AlternateEngine, ARecordedSnapshotIsServedAfterARestart) {
    TestApp app(kEngine, {{"index.html", e2e::bridgePage()}});
    // The snapshot lies in the app's data container, so it is still there when the second runner
    // starts on the same TestApp.
    const std::string snapshot = snapshotsFolder(app) + "/v2";
    std::filesystem::create_directories(snapshot);
    // The handler reads the title when deviceready fires, after the script has changed it from
    // bridgePage's "e2e" to "v2". The page under www never logs this line, so seeing it proves
    // which folder was served.
    std::ofstream(snapshot + "/index.html") << e2e::bridgePage(
        "<script>document.addEventListener('deviceready', function () { log('snapshot page: ' + document.title); });"
        "document.title = 'v2';</script>");
    std::ofstream(snapshot + "/tessaro.js") << e2e::bridgeScriptSource();
    {
        START_RUNNER(runner, app);
        ASSERT_TRUE(runner.waitFor(e2e::logContaining("ready: nimbra://localhost"))) << runner.transcript();
        // Setting the path is enough to bring up the snapshot's page; no reload is sent from here.
        runner.send(script("tessaro.exec(null, null, 'NimbraWebView', 'setServerBasePath', ['" + snapshot + "'])"));
        ASSERT_TRUE(runner.waitFor(e2e::logLine("snapshot page: v2"))) << runner.transcript();
        // Sent from the snapshot page, which carries its own copy of the bridge script. The answer
        // to the second command is awaited before quitting, so the run doesn't end while the
        // commands are still on their way.
        runner.send(script("tessaro.exec(null, null, 'NimbraWebView', 'persistServerBasePath', []);"
                           "tessaro.exec(function (p) { log('served from ' + p); }, null, 'NimbraWebView',"
                           " 'getServerBasePath', [])"));
        EXPECT_TRUE(runner.waitFor(e2e::logLine("served from " + snapshot))) << runner.transcript();
        runner.send({{"op", "quit"}});
        EXPECT_EQ(runner.finish(), 0) << runner.transcript();
    }
    // Same app and data folder, but no setServerBasePath this time: only the path persisted in the
    // first run can lead to the snapshot.
    START_RUNNER(runner, app);
    EXPECT_TRUE(runner.waitFor(e2e::logLine("snapshot page: v2"))) << runner.transcript();
    runner.send({{"op", "quit"}});
    EXPECT_EQ(runner.finish(), 0) << runner.transcript();
}
