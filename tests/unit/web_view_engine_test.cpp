// The default web view engine: file and application-scheme modes, preferences on the web view,
// request rewriting, navigation decisions, bridge messages, load failures, crashes and resume.
#include <gtest/gtest.h>

#include "TSRPluginClassRegistry.h"
#include "TSRWebViewEngine.h"
#include "TSRWebViewProcessPoolFactory.h"
#include "TSRWebViewUIDelegate.h"
#include "platform/Application.h"
#include "platform/Dispatch.h"
#include "SimApp.h"

using namespace platform;
using tsrtest::LogCapture;
using tsrtest::SimApp;

namespace {

// Navigation hooks with fixed answers; each records that it was asked.
template <int N>
class NavigationHook : public TSRPlugin {
public:
    // Gives "NavigationHook1" for N = 1, the same name that the registration and the ios-package
    // value in kHooks use, so keep the three in step.
    std::string className() const override { return "NavigationHook" + std::to_string(N); }
    // Each N has its own copy of these statics, so HookA and HookB are set apart from each other.
    // Being static, they can be set before the app has made any plugin object. An empty answer
    // means that the hook has no opinion.
    static inline std::optional<bool> answer;
    static inline int asked = 0;
    std::optional<bool> shouldOverrideLoadWithRequest(const UrlRequest&, NavigationType) override {
        // Counted before the answer is returned, so a hook that abstains still shows up as asked.
        ++asked;
        return answer;
    }
};
using HookA = NavigationHook<1>;
using HookB = NavigationHook<2>;
TSR_REGISTER_PLUGIN_AS(HookA, NavigationHook1)
TSR_REGISTER_PLUGIN_AS(HookB, NavigationHook2)

const char* kHooks = R"(<feature name="HookA"><param name="ios-package" value="NavigationHook1" /><param name="onload" value="true" /></feature>
<feature name="HookB"><param name="ios-package" value="NavigationHook2" /><param name="onload" value="true" /></feature>)";

// Gives null when the view controller runs an engine of another class. Most callers use the result
// unchecked; the file mode test below is the one that asserts it.
std::shared_ptr<TSRWebViewEngine> engineOf(const SimApp& app) {
    return std::dynamic_pointer_cast<TSRWebViewEngine>(app.viewController()->webViewEngine());
}

class WebViewEngineTest : public ::testing::Test {
protected:
    // The hooks' statics outlive a test, and some tests leave answers behind. Without this reset a
    // later launch would be judged by an earlier test's answers.
    void SetUp() override {
        HookA::answer = HookB::answer = std::nullopt;
        HookA::asked = HookB::asked = 0;
    }
};

// No preferences are written here, so this pins what an app gets by default: file addresses, no
// scheme handler and no application scheme.
TEST_F(WebViewEngineTest, FileModeLoadsTheStartFileWithReadAccessToItsFolder) {
    SimApp app;
    app.launch();
    auto engine = engineOf(app);
    ASSERT_TRUE(engine);
    EXPECT_TRUE(engine->isFileScheme());
    EXPECT_FALSE(engine->schemeHandler());
    auto web = app.webView();
    // The script that announces the assets address belongs to application-scheme mode, so a file
    // mode page must find none.
    EXPECT_TRUE(web->configuration()->userContentController->userScripts().empty());
    EXPECT_EQ(web->configuration()->userContentController->handlers().count("tessaro"), 1u);
    EXPECT_EQ(web->url()->absoluteString(), Url::fileURLWithPath(app.wwwPath() + "/index.html").absoluteString());
    // Access is given to the folder, with its trailing slash, and not just to index.html, because
    // the page has to read the files next to it.
    EXPECT_EQ(web->readAccessURL()->path(), app.wwwPath() + "/");
    // Web views share cookies and session state through a common process pool, so the engine must
    // take the factory's pool and not make its own.
    EXPECT_EQ(web->configuration()->processPool, TSRWebViewProcessPoolFactory::sharedFactory().sharedProcessPool());
    EXPECT_FALSE(app.viewController()->appScheme());
}

TEST_F(WebViewEngineTest, ApplicationSchemeModes) {
    struct Case {
        std::map<std::string, std::string> prefs;
        std::string scheme, start, assets;
    };
    // The first row asks for https and gets "app", since WebKit accepts no custom handler for a
    // scheme it handles itself. The second row takes both values as given, and the third shows
    // "localhost" standing in for an absent hostname.
    const std::vector<Case> cases = {
        {{{"scheme", "https"}}, "app", "app://localhost/index.html", "app://localhost"},
        {{{"scheme", "myapp"}, {"hostname", "example"}}, "myapp", "myapp://example/index.html", "myapp://example"},
        {{{"scheme", "myapp"}}, "myapp", "myapp://localhost/index.html", "myapp://localhost"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        SimApp app;
        app.writeConfigWithPreferences(c.prefs, kHooks);
        // Has to stand before launch, because launch already loads the start page. HookB keeps its
        // empty answer, so HookA's yes is the one opinion given.
        HookA::answer = true;
        app.launch();
        auto engine = engineOf(app);
        EXPECT_EQ(app.viewController()->appScheme(), c.scheme);
        EXPECT_EQ(engine->assetsURL(), c.assets);
        // An assertion and not an expectation, because the next line indexes the first event.
        ASSERT_FALSE(app.eventsNamed("load").empty());
        EXPECT_EQ(app.eventsNamed("load")[0]["url"], c.start);
        auto web = app.webView();
        const auto& scripts = web->configuration()->userContentController->userScripts();
        ASSERT_EQ(scripts.size(), 1u);
        EXPECT_EQ(scripts[0].source, "window.TSR_ASSETS_URL = '" + c.assets + "';");
        // Frames embedded in the page do not get the assets address.
        EXPECT_TRUE(scripts[0].forMainFrameOnly);
        EXPECT_EQ(web->configuration()->urlSchemeHandlers.count(c.scheme), 1u);
        // The start page came through the scheme handler.
        auto responses = app.eventsNamed("response");
        // Exactly one response is expected: the start page is served once and nothing else is
        // requested through the scheme.
        ASSERT_EQ(responses.size(), 1u);
        EXPECT_EQ(responses[0]["status"], 200);
        // The title is read from the page's markup, so this shows that the served body arrived and
        // not merely a 200 status.
        EXPECT_EQ(web->title(), "Start");
    }
}

TEST_F(WebViewEngineTest, FileURLsAreRewrittenInApplicationSchemeMode) {
    SimApp app;
    app.writeConfigWithPreferences({{"scheme", "app"}});
    app.launch();
    auto engine = engineOf(app);
    struct Case {
        std::string file, expected;
    };
    const std::vector<Case> cases = {
        {Url::fileURLWithPath(app.wwwPath() + "/index.html").absoluteString() + "?x=1#top",
         "app://localhost/index.html?x=1#top"},
        {"file:///var/data/pic%20one.png?size=2#f", "app://localhost/var/data/pic%20one.png?size=2#f"},
        {"https://example.org/a", "https://example.org/a"},
    };
    for (const auto& c : cases) {
        // Drops the load made by launch or by the previous row, so that the count of one below
        // refers to this request.
        app.clearEvents();
        engine->loadRequest(UrlRequest(*Url::parse(c.file)));
        ASSERT_EQ(app.eventsNamed("load").size(), 1u);
        EXPECT_EQ(app.eventsNamed("load")[0]["url"], c.expected);
    }
}

TEST_F(WebViewEngineTest, PreferencesReachTheConfigurationAndTheWebView) {
    SimApp app;
    // Values are written as strings, as they stand in the config file, and the engine turns them
    // into booleans, numbers and enum values. Most differ from the defaults checked in the next
    // test, so a preference that is not applied shows up.
    app.writeConfigWithPreferences({{"AllowInlineMediaPlayback", "true"},
                                    {"MediaTypesRequiringUserActionForPlayback", "audio"},
                                    {"SuppressesIncrementalRendering", "true"},
                                    {"MediaPlaybackAllowsAirPlay", "true"},
                                    {"AllowsAirPlayForMediaPlayback", "false"},
                                    {"AppendUserAgent", "HelloApp/1.0"},
                                    {"PreferredContentMode", "desktop"},
                                    {"LimitsNavigationsToAppBoundDomains", "true"},
                                    {"AllowNewWindows", "true"},
                                    {"InspectableWebview", "false"},
                                    {"MinimumFontSize", "12.5"},
                                    {"DisallowOverscroll", "true"},
                                    {"WKWebViewDecelerationSpeed", "fast"},
                                    {"AllowBackForwardNavigationGestures", "true"},
                                    {"Allow3DTouchLinkPreview", "false"}});
    // Must exist before launch, since the lines checked at the end are written while the engine
    // starts.
    LogCapture log;
    app.launch();
    auto web = app.webView();
    const auto& config = *web->configuration();
    EXPECT_TRUE(config.allowsInlineMediaPlayback);
    EXPECT_EQ(config.mediaTypesRequiringUserActionForPlayback, WebViewConfiguration::MediaAudio);
    EXPECT_TRUE(config.suppressesIncrementalRendering);
    // The two AirPlay preferences are set against each other on purpose:
    // MediaPlaybackAllowsAirPlay says true and AllowsAirPlayForMediaPlayback says false. The
    // result is false, so the latter wins when both are present.
    EXPECT_FALSE(config.allowsAirPlayForMediaPlayback);
    EXPECT_EQ(config.applicationNameForUserAgent, "HelloApp/1.0");
    EXPECT_EQ(config.preferredContentMode, WebViewConfiguration::ContentMode::Desktop);
    EXPECT_TRUE(config.limitsNavigationsToAppBoundDomains);
    EXPECT_DOUBLE_EQ(config.minimumFontSize, 12.5);
    EXPECT_TRUE(engineOf(app)->uiDelegate()->allowNewWindows());
    // The delegate's title is the app's name, which the page's dialogs show as their heading.
    EXPECT_EQ(engineOf(app)->uiDelegate()->title(), "Test App");
    EXPECT_FALSE(web->isInspectable());
    // AppendUserAgent fills the application name and leaves the custom user agent unset; a custom
    // one would replace the whole string.
    EXPECT_FALSE(web->customUserAgent());
    EXPECT_FALSE(web->scrollView()->bounces);
    EXPECT_EQ(web->scrollView()->decelerationRate, ScrollView::Deceleration::Fast);
    EXPECT_TRUE(web->allowsBackForwardNavigationGestures());
    EXPECT_FALSE(web->allowsLinkPreview());
    EXPECT_TRUE(log.hasLine("Using WKWebView"));
    // "audio" is a valid value, so the fallback warning that names this preference must not
    // appear.
    EXPECT_EQ(log.count("MediaTypesRequiringUserActionForPlayback"), 0u);
}

TEST_F(WebViewEngineTest, PreferenceDefaultsAndTheOverriddenUserAgent) {
    SimApp app;
    // Both user agent preferences are given to show which one wins: the override is used and the
    // appended text is dropped altogether, leaving the application name empty.
    app.writeConfigWithPreferences({{"OverrideUserAgent", "Agent/9"}, {"AppendUserAgent", "Ignored/1"},
                                    {"MediaTypesRequiringUserActionForPlayback", "sometimes"}});
    LogCapture log;
    app.launch();
    auto web = app.webView();
    const auto& config = *web->configuration();
    EXPECT_EQ(web->customUserAgent(), "Agent/9");
    EXPECT_EQ(config.applicationNameForUserAgent, "");
    // "sometimes" is not a known value. The engine falls back to the strictest setting, where all
    // media needs a user action, and logs the fallback.
    EXPECT_EQ(config.mediaTypesRequiringUserActionForPlayback, WebViewConfiguration::MediaAll);
    EXPECT_TRUE(log.hasLine("Invalid \"MediaTypesRequiringUserActionForPlayback\" was detected. Fallback to default "
                            "value of \"all\" types."));
    // From here on the preferences are absent from the config, so these are the engine's defaults.
    EXPECT_TRUE(config.allowsAirPlayForMediaPlayback);
    EXPECT_EQ(config.preferredContentMode, WebViewConfiguration::ContentMode::Recommended);
    EXPECT_TRUE(web->isInspectable());
    EXPECT_TRUE(web->scrollView()->bounces);
    EXPECT_EQ(web->scrollView()->decelerationRate, ScrollView::Deceleration::Normal);
    EXPECT_TRUE(web->allowsLinkPreview());
}

TEST_F(WebViewEngineTest, NavigationDecisions) {
    struct Case {
        std::optional<bool> a, b;
        std::string url;
        std::string decision;
        // Zero when HookA's answer settles the matter before HookB's turn.
        int askedB;
        bool openURLPosted;
    };
    // Hooks are asked in turn until one says no. With true and false, HookB is reached and its no
    // wins; with false first, HookB is not asked at all. An abstention next to a yes counts for
    // nothing, so the yes stands. When both abstain the engine's own rule applies: the file
    // address is allowed, while the https one is cancelled and posted as an open-URL notification.
    const std::vector<Case> cases = {
        {true, false, "https://example.org/", "cancel", 1, false},
        {false, true, "https://example.org/", "cancel", 0, false},
        {true, true, "https://example.org/", "allow", 1, false},
        {std::nullopt, true, "https://example.org/", "allow", 1, false},
        {std::nullopt, std::nullopt, "https://example.org/", "cancel", 1, true},
        {std::nullopt, std::nullopt, "file:///tmp/page.html", "allow", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " " + std::to_string(c.a.value_or(-1)) + std::to_string(c.b.value_or(-1)));
        SimApp app;
        app.writeConfigWithPreferences({}, kHooks);
        app.launch();
        HookA::answer = c.a;
        HookB::answer = c.b;
        // Starts the count again after launch, so that neither the start page's load nor the
        // previous row is counted with the link below.
        HookB::asked = 0;
        auto observer = std::make_shared<int>(0);
        std::vector<std::string> opened;
        // The callback writes to this row's vector by reference, so it is meant for this pass of
        // the loop and no longer.
        NotificationCenter::defaultCenter().addObserver(observer, kTSRPluginHandleOpenURLNotification,
                                                        [&](const Notification& n) {
                                                            // The cast throws for any other type, so the
                                                            // notification must carry the Url itself and not its
                                                            // text.
                                                            opened.push_back(std::any_cast<Url>(n.object).absoluteString());
                                                        });
        app.clearEvents();
        NavigationAction action;
        action.request = UrlRequest(*Url::parse(c.url));
        action.navigationType = NavigationType::LinkActivated;
        action.targetFrame = FrameInfo{true};
        // A false result means that the simulated step could be carried out. It says nothing about
        // the decision, as cancelled rows give it too; the decision is read from the event below.
        EXPECT_FALSE(app.device().startPageNavigation(action));
        runUntilIdle();
        auto navigations = app.eventsNamed("navigation");
        ASSERT_EQ(navigations.size(), 1u);
        EXPECT_EQ(navigations[0]["decision"], c.decision);
        EXPECT_EQ(HookB::asked, c.askedB);
        // Comparing whole lists catches a notification posted twice as well as one posted without
        // need.
        EXPECT_EQ(opened, c.openURLPosted ? std::vector<std::string>{c.url} : std::vector<std::string>{});
    }
}

TEST_F(WebViewEngineTest, ScriptMessagesRunCommandsAndBadBodiesAreLogged) {
    SimApp app;
    app.launch();
    LogCapture log;
    app.clearEvents();
    // A command is an array of callback id, service, action and argument list. The id "Echo1" and
    // the argument "hi" come back in the script evaluated below, which is how the page matches an
    // answer to its call.
    ASSERT_FALSE(app.device().postScriptMessage("tessaro", Json::array({"Echo1", "Echo", "echo", {"hi"}})));
    runUntilIdle();
    EXPECT_EQ(app.evaluatedScripts(),
              (std::vector<std::string>{"tessaro.require('tessaro/exec').nativeCallback('Echo1',1,\"hi\",0, 1)"}));

    // None of these bodies is an array of four: a string, an array of two, an object, null and an
    // array of five. Each must be logged once and must not bring down the bridge.
    for (const Json& body : {Json("text"), Json::array({1, 2}), Json::object(), Json(nullptr),
                             Json::array({1, 2, 3, 4, 5})}) {
        SCOPED_TRACE(body.dump());
        log.clear();
        app.device().postScriptMessage("tessaro", body);
        EXPECT_EQ(log.count("ERROR: Command entry is not an array of four elements"), 1u);
    }
    log.clear();
    // This one has the right shape, so it passes the check above and fails later, when no plugin
    // answers to the service name. The log then repeats the whole command as compact JSON.
    app.device().postScriptMessage("tessaro", Json::array({"X1", "NoSuchService", "go", Json::array()}));
    EXPECT_TRUE(log.hasLine("FAILED pluginJSON = [\"X1\",\"NoSuchService\",\"go\",[]]"));

    // Only the bridge's handler name is taken.
    app.clearEvents();
    // Handed straight to the engine with a well-formed command, so the handler name is the one
    // thing that can cause it to be dropped.
    engineOf(app)->didReceiveScriptMessage({"other", Json::array({"Echo2", "Echo", "echo", {"x"}})});
    runUntilIdle();
    EXPECT_TRUE(app.eventsNamed("eval").empty());
}

TEST_F(WebViewEngineTest, LoadFailuresShowTheErrorPageButNotInALoop) {
    {
        // Without an ErrorUrl preference a failure is logged and the page is left as it is. The
        // inner scope ends this app before the second one is launched.
        SimApp app;
        app.launch();
        LogCapture log;
        app.clearEvents();
        app.device().failCurrentLoad("offline");
        EXPECT_TRUE(log.hasLine("Failed to load webpage with error: offline"));
        EXPECT_TRUE(app.eventsNamed("load").empty());
    }
    SimApp app;
    app.writeConfigWithPreferences({{"ErrorUrl", "error.html"}});
    app.write("www/error.html", "<title>Error</title>");
    app.launch();
    app.clearEvents();
    app.device().failCurrentLoad("The network connection was lost.");
    runUntilIdle();
    auto loads = app.eventsNamed("load");
    ASSERT_EQ(loads.size(), 1u);
    // The message travels in the query, percent-encoded: spaces become %20, while the colon may
    // stay as it is in a query. The text is the same sentence that is logged, followed by the
    // failure's description.
    const std::string errorPage = Url::fileURLWithPath(app.wwwPath() + "/error.html").absoluteString() +
                                  "?error=Failed%20to%20load%20webpage%20with%20error:%20The%20network%20connection%20"
                                  "was%20lost.";
    EXPECT_EQ(loads[0]["url"], errorPage);
    EXPECT_EQ(app.webView()->title(), "Error");

    // An error page whose own load fails is not asked for again (it would only fail again).
    app.clearEvents();
    // The queue is not run between the two failures, so the second one strikes while the error
    // page requested by the first is still loading. Two failures must therefore give one load.
    app.device().failCurrentLoad("first");
    app.device().failCurrentLoad("the error page failed too");
    runUntilIdle();
    EXPECT_EQ(app.eventsNamed("load").size(), 1u);
    // A later failure shows it again.
    app.clearEvents();
    // The guard against the loop must not stay on after the error page has failed, or later
    // failures would go unshown.
    app.device().failCurrentLoad("later");
    runUntilIdle();
    EXPECT_EQ(app.eventsNamed("load").size(), 1u);
}

TEST_F(WebViewEngineTest, ACrashedPageIsReloadedAndABlankOneOnResume) {
    SimApp app;
    app.launch();
    app.clearEvents();
    // The reload follows from the crash itself; no resume event is needed for it.
    app.device().terminateWebContent();
    runUntilIdle();
    ASSERT_EQ(app.eventsNamed("load").size(), 1u);
    EXPECT_EQ(app.webView()->title(), "Start");

    // Begun after the crash reload, so the lines checked next come from the resume.
    LogCapture log;
    // The page has a title, so resuming leaves it alone.
    Application::shared().sendEvent(AppEvent::WillEnterForeground);
    EXPECT_TRUE(log.hasLine("TSRWebViewEngine shouldReloadWebView title: Start"));
    EXPECT_TRUE(log.hasLine("TSRWebViewEngine shouldReloadWebView reload: 0"));

    // Stands in for a page that was lost in the background: it has no title and its address is
    // about:blank.
    app.webView()->loadHTMLString("<p>blank</p>", Url::parse("about:blank"));
    runUntilIdle();
    log.clear();
    app.clearEvents();
    Application::shared().sendEvent(AppEvent::WillEnterForeground);
    EXPECT_TRUE(log.hasLine("TSRWebViewEngine shouldReloadWebView::"));
    EXPECT_TRUE(log.hasLine("TSRWebViewEngine shouldReloadWebView location: about:blank"));
    EXPECT_TRUE(log.hasLine("TSRWebViewEngine shouldReloadWebView reload: 1"));
    EXPECT_TRUE(log.hasLine("TSRWebViewEngine reloading!"));
}

TEST_F(WebViewEngineTest, UpdateWithInfoAndTheGestureAction) {
    SimApp app;
    app.writeConfigWithPreferences(
        {}, R"(<feature name="TSRWebViewEngine"><param name="ios-package" value="TSRWebViewEngine" /></feature>)");
    app.launch();
    auto engine = engineOf(app);
    struct Handler : ScriptMessageHandler {
        int messages = 0;
        void didReceiveScriptMessage(const ScriptMessage&) override { ++messages; }
    };
    auto handler = std::make_shared<Handler>();
    TSRWebViewEngineInfo info;
    info[kTSRWebViewEngineScriptMessageHandlers] =
        std::map<std::string, std::shared_ptr<ScriptMessageHandler>>{{"extra", handler}};
    info[kTSRWebViewEngineWebViewPreferences] = Json{{"DisallowOverscroll", "true"}};
    // A value of the wrong type must be ignored: the check below finds the engine's own delegate
    // still in place.
    info[kTSRWebViewEngineWKUIDelegate] = std::string("not a delegate");
    engine->updateWithInfo(info);
    EXPECT_FALSE(app.device().postScriptMessage("extra", 1));
    EXPECT_EQ(handler->messages, 1);
    EXPECT_FALSE(app.webView()->scrollView()->bounces);
    EXPECT_EQ(app.webView()->uiDelegate(), engine->uiDelegate());

    // The order matters. "yes" comes after a row that turned gestures on, so it shows that an
    // argument that is neither number nor boolean switches them off and is not just skipped.
    for (const auto& [argument, expected] : std::vector<std::pair<Json, bool>>{
             {1, true}, {0, false}, {true, true}, {"yes", false}, {nullptr, false}}) {
        app.device().postScriptMessage(
            "tessaro", Json::array({"E1", "TSRWebViewEngine", "allowsBackForwardNavigationGestures", {argument}}));
        // Checked without running the queue first, so the command has to take effect while the
        // message is being delivered.
        EXPECT_EQ(app.webView()->allowsBackForwardNavigationGestures(), expected) << argument.dump();
    }
}

}  // namespace
