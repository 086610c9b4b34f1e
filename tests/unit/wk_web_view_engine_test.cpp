// The alternate web view engine: its local scheme and asset handler (kept inside the web root),
// snapshot folders across restarts and binary updates, its actions, navigation to other apps,
// load failures, stop-scroll and its own preferences.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "LocalAssetHandler.h"
#include "TSRWKProcessPoolFactory.h"
#include "TSRWKStartPath.h"
#include "TSRWKWebViewEngine.h"
#include "TSRWebViewUIDelegate.h"
#include "platform/AppContainer.h"
#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Keyboard.h"
#include "platform/UserDefaults.h"
#include "SimApp.h"

using namespace platform;
using tsrtest::LogCapture;
using tsrtest::SimApp;

namespace {

// Config elements each test starts from. The allow-navigation entry covers the nimbra scheme
// alone, so an app that serves its pages under another scheme has to pass its own entry through
// useEngine's last argument.
const char* kEngine = R"(<feature name="NimbraWebView"><param name="ios-package" value="TSRWKWebViewEngine" /></feature>
<feature name="IntentAndNavigationFilter"><param name="ios-package" value="TSRIntentAndNavigationFilter" /><param name="onload" value="true" /></feature>
<allow-navigation href="nimbra://*" />
)";

// An app on the alternate engine with these preferences (and more config.xml elements).
void useEngine(SimApp& app, std::map<std::string, std::string> prefs = {}, const std::string& more = "") {
    // The map is a by-value copy, so adding the key leaves the caller's map alone and overrides
    // any engine it named. Call this before launch or restart, as the tests expect new preferences
    // to show from the next start on.
    prefs["TessaroWebViewEngine"] = "TSRWKWebViewEngine";
    app.writeConfigWithPreferences(prefs, kEngine + more);
}

std::shared_ptr<TSRWKWebViewEngine> engineOf(const SimApp& app) {
    // The cast yields null when the app runs a different engine. Most callers dereference the
    // result at once, so they depend on useEngine having been called before the launch.
    return std::dynamic_pointer_cast<TSRWKWebViewEngine>(app.viewController()->webViewEngine());
}

void writeFile(const std::string& path, const std::string& text) {
    // An ofstream does not create missing folders, so the parents come first; otherwise the write
    // would fail without a word.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Quits the running app and starts it again on the same bundle and data container.
void restart(SimApp& app) {
    // Order matters: the old app is torn down and its queued work drained before the defaults
    // object is dropped and the events cleared, so nothing left from the first run shows up in the
    // second. The stored defaults must survive this, since the snapshot test reads
    // "serverBasePath" after a restart.
    Application::shared().reset();
    runUntilIdle();
    UserDefaults::resetStandard();
    app.clearEvents();
    app.launch();
}

Json lastResponse(const SimApp& app) {
    auto responses = app.eventsNamed("response");
    // Calling back() on an empty vector is undefined, so no response at all is reported as a null
    // Json.
    return responses.empty() ? Json() : responses.back();
}

}  // namespace

TEST(WKWebViewEngineTest, LocalServerFromSchemeAndHostname) {
    struct Case {
        std::map<std::string, std::string> prefs;
        std::string server, scheme;
    };
    const std::vector<Case> cases = {
        {{}, "nimbra://localhost", "nimbra"},
        {{{"iosScheme", "https"}}, "nimbra://localhost", "nimbra"},
        {{{"iosScheme", "http"}, {"Hostname", "app"}}, "nimbra://app", "nimbra"},
        {{{"iosScheme", "file"}}, "nimbra://localhost", "nimbra"},
        {{{"iosScheme", "myapp"}, {"Hostname", "app"}}, "myapp://app", "myapp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        SimApp app;
        // Only the myapp row needs this extra entry; the other rows are covered by the one in
        // kEngine.
        useEngine(app, c.prefs, "<allow-navigation href=\"myapp://*\" />");
        // Capturing has to begin before launch, because the lines checked below are logged while
        // the engine starts.
        LogCapture log;
        app.launch();
        auto engine = engineOf(app);
        ASSERT_TRUE(engine);
        EXPECT_EQ(engine->localServer(), c.server);
        EXPECT_TRUE(log.hasLine("Using Nimbra WKWebView"));
        EXPECT_TRUE(log.hasLine("TSRWKWebViewEngine will reload WKWebView if required on resume"));
        auto web = app.webView();
        EXPECT_EQ(web->configuration()->urlSchemeHandlers.count(c.scheme), 1u);
        EXPECT_EQ(web->configuration()->processPool, TSRWKProcessPoolFactory::sharedFactory().sharedProcessPool());
        const auto& handlers = web->configuration()->userContentController->handlers();
        // The two counts are added, so 2 means that both message names are registered.
        EXPECT_EQ(handlers.count("tessaro") + handlers.count("stopScroll"), 2u);
        // The start page's file is asked for as the bare server root, answered with index.html.
        ASSERT_FALSE(app.eventsNamed("load").empty());
        EXPECT_EQ(app.eventsNamed("load")[0]["url"], c.server);
        EXPECT_EQ(lastResponse(app)["status"], 200);
        EXPECT_EQ(web->title(), "Start");
        EXPECT_EQ(engine->basePath(), app.wwwPath());
    }
}

TEST(WKWebViewEngineTest, AssetHandlerServesTheWebRootAndNothingOutsideIt) {
    SimApp app;
    useEngine(app);
    app.write("www/js/app.js", "var x = 1;");
    app.write("www/style.css", "body{}");
    // This file lies outside the web root and is reached through the _app_file_ prefix followed by
    // its absolute path.
    writeFile(AppContainer::documentsPath() + "/note.txt", "note");
    app.launch();
    struct Case {
        std::string url;
        int status;
        std::string contentType;  // empty: not checked
    };
    const std::string documents = AppContainer::documentsPath();
    // A path without an extension, such as /settings/profile, gets the start page, so routes
    // handled inside the page survive a reload. A missing file with an extension is a 404 that
    // still carries the type for that extension. Dots are fine while the result stays inside the
    // root: js/../style.css is style.css. In the last rows %2e stands for a dot and %2F for a
    // slash, so js/..%2F..%2FInfo.plist means js/../../Info.plist, one level above the root.
    const std::vector<Case> cases = {
        {"nimbra://localhost/", 200, "text/html"},
        {"nimbra://localhost/settings/profile", 200, "text/html"},
        {"nimbra://localhost/js/app.js", 200, ""},
        {"nimbra://localhost/js/../style.css", 200, "text/css"},
        {"nimbra://localhost/missing.css", 404, "text/css"},
        {"nimbra://localhost/_app_file_" + documents + "/note.txt", 200, "text/plain"},
        // config.xml and Info.plist lie beside the web root, readable by the app: never served.
        {"nimbra://localhost/../config.xml", 404, ""},
        {"nimbra://localhost/%2e%2e/config.xml", 404, ""},
        {"nimbra://localhost/..%2Fconfig.xml", 404, ""},
        {"nimbra://localhost/js/..%2F..%2FInfo.plist", 404, ""},
        {"nimbra://localhost/js/%2E%2E/%2E%2E/Info.plist", 404, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Without this, lastResponse could return the answer to the previous row's URL.
        app.clearEvents();
        // False is expected for the 404 rows as well: a refusal shows up as the status of a
        // response event, not in this result.
        ASSERT_FALSE(app.device().requestSchemeURL(*Url::parse(c.url)));
        Json response = lastResponse(app);
        EXPECT_EQ(response["status"], c.status);
        if (!c.contentType.empty()) {
            EXPECT_EQ(response["headers"]["Content-Type"], c.contentType);
        }
        if (c.status == 404) {
            EXPECT_EQ(response["length"], 0);
        } else {
            // With no-cache the web view must check again before reusing a copy. That matters
            // because the same URL can stand for another folder once setServerBasePath has run.
            EXPECT_EQ(response["headers"]["Cache-Control"], "no-cache");
        }
    }
    // Another scheme maps to no file.
    auto handler = engineOf(app)->handler();
    EXPECT_FALSE(handler->filePathForURL(*Url::parse("app://localhost/index.html")));
    // Schemes are compared without regard to case. The test writes no a.js, so this checks the
    // mapping from URL to path and not whether the file exists.
    EXPECT_EQ(handler->filePathForURL(*Url::parse("NIMBRA://localhost/a.js")), app.wwwPath() + "/a.js");
}

TEST(WKWebViewEngineTest, SnapshotServedAfterRestartUntilTheBinaryChanges) {
    SimApp app;
    useEngine(app);
    app.launch();
    const std::string snapshot = TSRWKStartPath::snapshotsFolder() + "/v2";
    writeFile(snapshot + "/index.html", "<!doctype html><title>Snapshot</title>");

    // The page switches to the snapshot and records it.
    app.clearEvents();
    // The message holds the callback id, the service, the action and the action's arguments, in
    // that order. The reload it causes is queued, hence the runUntilIdle before the events are
    // read.
    app.device().postScriptMessage("tessaro", Json::array({"W1", "NimbraWebView", "setServerBasePath", Json::array({snapshot})}));
    runUntilIdle();
    ASSERT_FALSE(app.eventsNamed("load").empty());
    // The URL is the same as for the bundle's own page, so only the title shows which folder
    // answered.
    EXPECT_EQ(app.eventsNamed("load").back()["url"], "nimbra://localhost");
    EXPECT_EQ(app.webView()->title(), "Snapshot");
    app.device().postScriptMessage("tessaro", Json::array({"W2", "NimbraWebView", "persistServerBasePath", Json::array()}));
    // Only the folder's name is recorded, not its path. The container's path on iOS can change
    // between installs, so the full path is put together again from snapshotsFolder at launch.
    EXPECT_EQ(UserDefaults::standard().objectForKey("serverBasePath"), "v2");

    // Same binary: the snapshot again.
    restart(app);
    EXPECT_EQ(engineOf(app)->basePath(), snapshot);
    EXPECT_EQ(app.webView()->title(), "Snapshot");
    app.clearEvents();
    app.device().postScriptMessage("tessaro", Json::array({"W3", "NimbraWebView", "getServerBasePath", Json::array()}));
    runUntilIdle();
    ASSERT_FALSE(app.evaluatedScripts().empty());
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
    // rest of the script after the last comma is left unchecked.
    EXPECT_EQ(app.evaluatedScripts().back().rfind(
                  "tessaro.require('tessaro/exec').nativeCallback('W3',1,\"" + snapshot + "\",0,", 0),
              0u);

    // Deploy switched off: the bundle's folder, the record left alone.
    useEngine(app, {{"DisableDeploy", "YES"}});
    // Nothing is written to the defaults here, so the "v2" found afterwards shows that a launch
    // with deploy disabled ignores the record without erasing it.
    restart(app);
    EXPECT_EQ(app.webView()->title(), "Start");
    EXPECT_EQ(UserDefaults::standard().objectForKey("serverBasePath"), "v2");

    // A new build number: the bundle's web folder, and the record is gone.
    useEngine(app);
    std::string info;
    {
        // The inner block closes the stream before the same file is written again.
        std::ifstream in(app.bundlePath() + "/Info.plist");
        info.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The searched text is 18 characters long: 8 for the opening tag, 1 for the digit, 9 for the
    // closing tag. If the build number in the app's Info.plist stops being 3, find returns npos
    // and replace throws.
    info.replace(info.find("<string>3</string>"), 18, "<string>4</string>");
    app.write("Info.plist", info);
    // The bundle is created again after the write, so that the next launch sees the new build
    // number.
    Bundle::setMainBundle(Bundle::bundleWithPath(app.bundlePath()));
    restart(app);
    EXPECT_EQ(engineOf(app)->basePath(), app.wwwPath());
    EXPECT_EQ(app.webView()->title(), "Start");
    EXPECT_EQ(UserDefaults::standard().objectForKey("serverBasePath"), "");
    // The build number went from 3 to 4 while the version name stayed 1.2.3, so a change in the
    // build number alone is enough to drop the snapshot.
    EXPECT_EQ(UserDefaults::standard().objectForKey("lastBinaryVersionCode"), "4");
    EXPECT_EQ(UserDefaults::standard().objectForKey("lastBinaryVersionName"), "1.2.3");

    // A recorded snapshot that is gone answers 404: no fall-back of its own.
    UserDefaults::standard().setObject("gone", "serverBasePath");
    restart(app);
    EXPECT_EQ(engineOf(app)->basePath(), TSRWKStartPath::snapshotsFolder() + "/gone");
    EXPECT_EQ(lastResponse(app)["status"], 404);
}

TEST(WKWebViewEngineTest, BadServerBasePathIsLoggedAndChangesNothing) {
    SimApp app;
    useEngine(app);
    app.launch();
    LogCapture log;
    // Null, a number and an empty string are all turned down with the same message, which is why
    // the log is expected to hold it three times.
    for (const Json& arg : {Json(nullptr), Json(3), Json("")}) {
        app.device().postScriptMessage("tessaro", Json::array({"W1", "NimbraWebView", "setServerBasePath", Json::array({arg})}));
        EXPECT_EQ(engineOf(app)->basePath(), app.wwwPath());
    }
    EXPECT_EQ(log.count("ERROR: setServerBasePath needs a folder path"), 3u);
}

TEST(WKWebViewEngineTest, AllowedLinksToOtherAppsOpenThemInstead) {
    struct Case {
        std::string url;
        std::string decision;
        bool opened;
    };
    const std::vector<Case> cases = {
        {"mailto:someone@example.org", "cancel", true},   // allowed as a navigation: handed over
        {"tel:12345", "cancel", true},                    // allowed as an intent: the filter opens it
        {"sms:12345", "cancel", false},                   // allowed by nothing
        {"https://example.org/page", "allow", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Every row gets an app of its own, so events and opened links cannot carry over from the
        // row before.
        SimApp app;
        useEngine(app, {}, R"(<allow-navigation href="mailto:*" /><allow-navigation href="https://example.org/*" />
<allow-intent href="tel:*" />)");
        app.launch();
        app.clearEvents();
        NavigationAction action;
        action.request = UrlRequest(*Url::parse(c.url));
        action.navigationType = NavigationType::LinkActivated;
        action.targetFrame = FrameInfo{true};
        app.device().startPageNavigation(action);
        runUntilIdle();
        auto navigations = app.eventsNamed("navigation");
        // Exactly one decision per link: handing the URL to another app must not start a second
        // navigation.
        ASSERT_EQ(navigations.size(), 1u);
        EXPECT_EQ(navigations[0]["decision"], c.decision);
        auto opened = app.eventsNamed("openExternal");
        // An assertion rather than an expectation, because the first element is read below. A
        // cancelled link need not be opened: the sms row is cancelled and nothing is handed over.
        ASSERT_EQ(opened.size(), c.opened ? 1u : 0u);
        if (c.opened) {
            EXPECT_EQ(opened[0]["url"], c.url);
        }
    }
}

TEST(WKWebViewEngineTest, LoadFailureShowsTheAlertAndTheErrorPage) {
    SimApp app;
    useEngine(app, {{"ErrorUrl", "error.html"}});
    app.write("www/error.html", "<title>Error</title>");
    app.launch();
    app.clearEvents();
    app.device().failCurrentLoad("offline");
    runUntilIdle();
    auto alerts = app.eventsNamed("alert");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]["title"], "Test App");
    EXPECT_EQ(alerts[0]["message"], "Failed to load webpage with error: offline");
    EXPECT_EQ(alerts[0]["buttons"], Json::array({"OK"}));
    auto loads = app.eventsNamed("load");
    ASSERT_EQ(loads.size(), 1u);
    // The error page is loaded through a file URL, not through the local server, with the alert's
    // message as its query. Spaces become %20 while the colon stays as it is.
    EXPECT_EQ(loads[0]["url"], Url::fileURLWithPath(app.wwwPath() + "/error.html").absoluteString() +
                                   "?error=Failed%20to%20load%20webpage%20with%20error:%20offline");
    EXPECT_EQ(app.webView()->title(), "Error");
    // The alert's button can still be tapped after the error page has replaced the failed one.
    EXPECT_FALSE(app.device().tapAlertButton("OK", std::nullopt));
}

TEST(WKWebViewEngineTest, StopScrollRestartsScrollingAndTellsThePage) {
    SimApp app;
    // Scrolling is off by default in this engine, so the final check on scrollEnabled needs it
    // switched on here.
    useEngine(app, {{"ScrollEnabled", "true"}});
    app.launch();
    LogCapture log;
    app.clearEvents();
    ASSERT_FALSE(app.device().postScriptMessage("stopScroll", Json()));
    EXPECT_TRUE(log.hasLine("TSRWKWebViewEngine: handleStopScroll"));
    // The whole list is compared, so the page must be told once and no other script may run.
    EXPECT_EQ(app.evaluatedScripts(), std::vector<std::string>{"window.NimbraStopScroll.fire()"});
    EXPECT_TRUE(app.webView()->scrollView()->scrollEnabled);
}

TEST(WKWebViewEngineTest, ItsOwnPreferences) {
    {
        // The inner scope ends this app before the second one is created, so the defaults are
        // checked with nothing left over from the other preferences.
        SimApp app;
        useEngine(app);
        LogCapture log;
        app.launch();
        auto web = app.webView();
        const auto& config = *web->configuration();
        EXPECT_FALSE(web->scrollView()->scrollEnabled);  // no scrolling unless asked for
        EXPECT_TRUE(web->scrollView()->bounces);
        EXPECT_FALSE(web->allowsLinkPreview());
        EXPECT_TRUE(config.allowsInlineMediaPlayback);
        // With MediaNone no kind of media needs a tap before it plays.
        EXPECT_EQ(config.mediaTypesRequiringUserActionForPlayback, WebViewConfiguration::MediaNone);
        EXPECT_TRUE(engineOf(app)->configurationValues().empty());
        EXPECT_FALSE(Device::current().keyboard().appearanceDark());
        EXPECT_FALSE(engineOf(app)->audioCanMix());
        // Nothing is injected here: AutoInjectTessaro is not set, and the log line checked next
        // reports that the WK plugin was not found.
        EXPECT_TRUE(config.userContentController->userScripts().empty());
        EXPECT_TRUE(log.hasLine("TSRWKWebViewEngine: WK plugin was not found"));
    }
    SimApp app;
    useEngine(app, {{"ScrollEnabled", "true"},
                    {"DisallowOverscroll", "true"},
                    {"AllowLinkPreview", "true"},
                    {"AllowInlineMediaPlayback", "false"},
                    {"WKSuspendInBackground", "false"},
                    {"KeyboardAppearanceDark", "true"},
                    {"AudioCanMix", "true"},
                    {"AutoInjectTessaro", "true"},
                    {"AppendUserAgent", "Shell/1"}});
    // Both scripts must be in place before launch, since they are injected as part of the web
    // view's configuration.
    app.write("www/wk-plugin.js", "window.wk = 1;");
    app.write("www/tessaro.js", "var pathPrefix = findTessaroPath();");
    LogCapture log;
    app.launch();
    auto web = app.webView();
    const auto& config = *web->configuration();
    EXPECT_TRUE(web->scrollView()->scrollEnabled);
    EXPECT_FALSE(web->scrollView()->bounces);
    EXPECT_TRUE(web->allowsLinkPreview());
    EXPECT_FALSE(config.allowsInlineMediaPlayback);
    // Turning WKSuspendInBackground off is what adds this key; without the preference the map was
    // empty above. Only the key's presence is checked, not its value.
    EXPECT_EQ(engineOf(app)->configurationValues().count("alwaysRunsAtForegroundPriority"), 1u);
    EXPECT_TRUE(log.hasLine("iOS 12.2+ detected"));
    EXPECT_TRUE(Device::current().keyboard().appearanceDark());
    EXPECT_TRUE(engineOf(app)->audioCanMix());
    EXPECT_EQ(config.applicationNameForUserAgent, "Shell/1");
    const auto& scripts = config.userContentController->userScripts();
    // Asserted because both elements are indexed below.
    ASSERT_EQ(scripts.size(), 2u);
    // The plugin's script comes first, and the server's URL is appended to it after a newline, so
    // both are set before tessaro.js runs.
    EXPECT_EQ(scripts[0].source, "window.wk = 1;\nwindow.WEBVIEW_SERVER_URL = 'nimbra://localhost';");
    // The call findTessaroPath() in the source is replaced by a quoted string: the server's URL,
    // then the absolute path of the web folder and a slash. The rest of the file is unchanged.
    EXPECT_EQ(scripts[1].source, "var pathPrefix = 'nimbra://localhost" + app.wwwPath() + "/';");
    EXPECT_TRUE(log.hasLine("TSRWKWebViewEngine: auto injecting tessaro"));
    // The keyboard setting belongs to the shared current device and outlives the app, so it is put
    // back; otherwise a later check that it is off by default would fail.
    Device::current().keyboard().setAppearanceDark(false);
}
