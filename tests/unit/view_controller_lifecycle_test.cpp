// The view controller's life: configuration, start page and error page, engine choice, launch
// screen, application events, temporary files, memory warnings, orientations, open-URL requests
// and release.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TSRCommandQueue.h"
#include "TSRPlugin.h"
#include "TSRPluginClassRegistry.h"
#include "TSRWebViewEngine.h"
#include "platform/AppContainer.h"
#include "platform/Application.h"
#include "platform/Dispatch.h"
#include "SimApp.h"

using namespace platform;
using tsrtest::LogCapture;
using tsrtest::SimApp;

namespace {

// An engine that refuses every request, so the view controller falls back to the default one.
class RefusingEngine : public TSRPlugin, public TSRWebViewEngineProtocol {
public:
    TSR_PLUGIN_CLASS(RefusingEngine)
    std::shared_ptr<WebView> engineWebView() const override { return nullptr; }
    // The class does pass as an engine, unlike NotAnEngine below, so this answer alone is what
    // makes it unusable.
    bool canLoadRequest(const UrlRequest&) override { return false; }
    void evaluateJavaScript(const std::string&, TSRJavaScriptCompletion) override {}
};
TSR_REGISTER_PLUGIN(RefusingEngine)

// A plug-in that is not an engine.
class NotAnEngine : public TSRPlugin {
public:
    TSR_PLUGIN_CLASS(NotAnEngine)
};
// Both classes are registered so that a name in the configuration can be resolved; the tests need
// the engine choice to fail later than at the class lookup.
TSR_REGISTER_PLUGIN(NotAnEngine)

std::string fileURL(const std::string& path) { return Url::fileURLWithPath(path).absoluteString(); }

// A full address as start page ignores the web folder, while a folder that is itself an address is
// joined to the page with a slash. Query and fragment are set aside before the file is looked up,
// so index.html is found. A missing file gives no address at all.
TEST(ViewControllerStart, StartPageForms) {
    struct Case {
        std::string www, startPage;
        std::string expected;  // "{www}" stands for the web folder's path
    };
    const std::vector<Case> cases = {
        {"www", "index.html?x=1#top", "file://{www}/index.html?x=1#top"},
        {"www", "index.html", "file://{www}/index.html"},
        {"www", "https://example.org/start?a=b", "https://example.org/start?a=b"},
        {"https://cdn.example.org/app", "index.html", "https://cdn.example.org/app/index.html"},
        {"www", "nothing-here.html", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.startPage);
        SimApp app;
        // The controller is created without a launch, so the address can be checked on its own
        // with nothing loaded.
        auto vc = TSRViewController::create();
        vc->setWwwFolderName(c.www);
        vc->setStartPage(c.startPage);
        auto url = vc->appUrl();
        std::string expected = c.expected;
        // The web folder's path is known only once the app exists, so it is filled in here; 5 is
        // the length of the placeholder.
        if (auto at = expected.find("{www}"); at != std::string::npos) expected.replace(at, 5, app.wwwPath());
        // No address becomes an empty string, which is how the table writes a missing file.
        EXPECT_EQ(url ? url->absoluteString() : std::string(), expected);
    }
}

TEST(ViewControllerStart, LoadsTheStartPageAndShowsTheWebViewWhenLoaded) {
    SimApp app;
    // The capture has to exist before the launch to catch the starting line.
    LogCapture log;
    app.launch();
    auto vc = app.viewController();
    ASSERT_TRUE(vc && vc->webView());
    auto loads = app.eventsNamed("load");
    ASSERT_FALSE(loads.empty());
    // Only the first load matters here: it must be the start page itself, with nothing loaded
    // ahead of it.
    EXPECT_EQ(loads[0]["url"], fileURL(app.wwwPath() + "/index.html"));
    EXPECT_FALSE(vc->webView()->isHidden());
    EXPECT_EQ(vc->view()->subviews().front(), vc->webView()) << "the web view is behind everything else";
    EXPECT_EQ(vc->launchView()->role(), "launchScreen");
    EXPECT_TRUE(log.hasLine("Orvane Tessaro iOS platform version 7.1.1 is starting."));
    EXPECT_FALSE(Application::shared().launchFailure());
}

// Without ErrorUrl the message is written straight into a small page. With it, the error page is
// loaded and gets the message in its query. The blocks keep the two apps apart, the first being
// gone before the second is made.
TEST(ViewControllerStart, MissingStartPageShowsTheInlineMessageOrTheErrorPage) {
    {
        SimApp app;
        app.writeConfig(R"(<content src="nope.html" />)");
        LogCapture log;
        app.launch();
        // The path in the message is the web folder's name joined to the configured page, not a
        // full device path.
        const std::string message = "ERROR: Start Page at 'www/nope.html' was not found.";
        EXPECT_TRUE(log.hasLine(message));
        auto loads = app.eventsNamed("load");
        ASSERT_FALSE(loads.empty());
        EXPECT_EQ(loads[0]["html"], "<html><body> " + message + " </body></html>");
        // The inline page belongs to no file, so it has no base address.
        EXPECT_TRUE(loads[0]["baseURL"].is_null());
    }
    {
        SimApp app;
        app.writeConfig(R"(<content src="nope.html" /><preference name="ErrorUrl" value="error.html" />)");
        app.write("www/error.html", "<title>Error</title>");
        app.launch();
        auto loads = app.eventsNamed("load");
        ASSERT_FALSE(loads.empty());
        // The message is percent-encoded for the query: spaces become %20, while the colon, quotes
        // and slash stay as they are.
        EXPECT_EQ(loads[0]["url"], fileURL(app.wwwPath() + "/error.html") +
                                       "?error=ERROR:%20Start%20Page%20at%20'www/nope.html'%20was%20not%20found.");
    }
}

// A default engine that cannot be used is fatal because there is nothing left to fall back on,
// unlike the wanted engine in the next test.
TEST(ViewControllerStart, FatalConfigurationErrorsStopStartUp) {
    struct Case {
        std::string name;
        std::function<void(SimApp&)> prepare;
        std::string message;  // a prefix of the failure
    };
    // The parse error is given only up to the column, so the test does not depend on where in the
    // line the parser gives up.
    const std::vector<Case> cases = {
        {"missing config.xml", [](SimApp& a) { a.remove("config.xml"); },
         "ERROR: config.xml not found in the main bundle!"},
        {"unparsable config.xml", [](SimApp& a) { a.write("config.xml", "<widget><feature></widget>"); },
         "config.xml parse error line 1 col"},
        {"default engine missing",
         [](SimApp& a) { a.writeConfigWithPreferences({{"TessaroDefaultWebViewEngine", "NoSuchEngine"}}); },
         "we expected the default web view engine to conform to the TSRWebViewEngineProtocol"},
        {"default engine not an engine",
         [](SimApp& a) { a.writeConfigWithPreferences({{"TessaroDefaultWebViewEngine", "NotAnEngine"}}); },
         "we expected the default web view engine to conform to the TSRWebViewEngineProtocol"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimApp app;
        // Each row spoils a fresh app before its launch, so one broken configuration cannot affect
        // the next.
        c.prepare(app);
        LogCapture log;
        app.launch();
        auto failure = Application::shared().launchFailure();
        ASSERT_TRUE(failure);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. On failure the full text is printed.
        EXPECT_EQ(failure->rfind(c.message, 0), 0u) << *failure;
        EXPECT_TRUE(log.hasLine(*failure));
        // The view controller exists even after a fatal error, but it has no web view and has
        // loaded nothing.
        EXPECT_FALSE(app.viewController()->webView());
        EXPECT_TRUE(app.eventsNamed("load").empty());
    }
}

// The three names fail for different reasons: there is no such class, the engine refuses the
// request, or the class is not an engine. All must end with the default engine and no launch
// failure.
TEST(ViewControllerStart, UnusableWantedEngineFallsBackToTheDefaultUnderTheWantedName) {
    for (const std::string wanted : {"NoSuchClass", "RefusingEngine", "NotAnEngine"}) {
        SCOPED_TRACE(wanted);
        SimApp app;
        app.writeConfigWithPreferences({{"TessaroWebViewEngine", wanted}});
        app.launch();
        auto vc = app.viewController();
        ASSERT_FALSE(Application::shared().launchFailure());
        EXPECT_TRUE(std::dynamic_pointer_cast<TSRWebViewEngine>(vc->webViewEngine()));
        // The default engine is stored under the name that was asked for, so a lookup by the
        // wanted class still finds the engine in use.
        EXPECT_EQ(vc->pluginObjectForClass(wanted), std::dynamic_pointer_cast<TSRPlugin>(vc->webViewEngine()));
    }
}

// The preference is in milliseconds and the durations in seconds. 1000 gives 1.0, but 100 still
// gives 0.25, the same as with no preference.
TEST(ViewControllerLaunchScreen, FadeDurationsAndDelay) {
    struct Case {
        std::map<std::string, std::string> prefs;
        double duration;
    };
    for (const auto& c : std::vector<Case>{{{}, 0.25}, {{{"FadeSplashScreenDuration", "100"}}, 0.25},
                                           {{{"FadeSplashScreenDuration", "1000"}}, 1.0}}) {
        SimApp app;
        app.writeConfigWithPreferences(c.prefs);
        app.launch();
        auto launch = app.viewController()->launchView();
        EXPECT_DOUBLE_EQ(launch->lastAnimationDuration(), c.duration);
        // Waits out the whole fade plus a margin before the final state is read.
        runFor(c.duration + 0.3);  // wide: a slow run's steps come late
        EXPECT_EQ(launch->alpha(), 0);
        // Once the launch screen has faded, the web view must hold the keyboard focus.
        EXPECT_TRUE(app.viewController()->webView()->isFirstResponder());
    }
    // A delay waits before fading.
    SimApp app;
    // 300 is in milliseconds too. The check after 0.1 s falls inside the wait; the one after 1.1 s
    // falls well past the 0.3 s wait and the 0.25 s fade together.
    app.writeConfigWithPreferences({{"SplashScreenDelay", "300"}});
    app.launch();
    auto launch = app.viewController()->launchView();
    // Starts from fully visible, so the first check shows that no fade has begun.
    launch->setAlpha(1);
    runFor(0.1);
    EXPECT_EQ(launch->alpha(), 1);
    runFor(1.0);
    EXPECT_EQ(launch->alpha(), 0);
}

// The launch screen takes its own colour if there is one, then the background colour, then white.
// The web view knows only the background colour or white. In #FF000080 the alpha byte comes last,
// giving 128 / 255.
TEST(ViewControllerLaunchScreen, BackgroundsTakeTheAppsNamedColours) {
    struct Case {
        std::string background;  // colour set files, empty for none
        std::string splash;
        Color web;
        Color launch;
        bool logged;
    } cases[] = {
        {"", "", Color::white(), Color::white(), false},
        {R"({"color": "#336699"})", "", {0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0, 1},
         {0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0, 1}, false},
        {R"({"red": 0, "green": 0.5, "blue": 1})", R"({"color": "#FF000080"})", {0, 0.5, 1, 1},
         {1, 0, 0, 0x80 / 255.0}, false},
        {"", R"({"red": 0.25, "green": 0.25, "blue": 0.25, "alpha": 0.5})", Color::white(), {0.25, 0.25, 0.25, 0.5},
         false},
        {R"({"color": "blue"})", R"({"red": 2, "green": 0, "blue": 0})", Color::white(), Color::white(), true},
        {"not json", "", Color::white(), Color::white(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.background + " / " + c.splash);
        SimApp app;
        // An empty text means that no file is written at all, which is a different case from a
        // file that cannot be read.
        if (!c.background.empty()) app.write("Assets/Colors/BackgroundColor.json", c.background);
        if (!c.splash.empty()) app.write("Assets/Colors/SplashScreenBackgroundColor.json", c.splash);
        LogCapture log;
        app.launch();
        EXPECT_EQ(app.webView()->backgroundColor(), c.web);
        EXPECT_EQ(app.viewController()->launchView()->backgroundColor(), c.launch);
        // A missing colour is normal and goes unlogged. The line appears for a file that is there
        // but unusable: a colour name, a component of 2 or text that is not JSON.
        EXPECT_EQ(log.contains("is not a colour set"), c.logged);
    }
}

TEST(ViewControllerLaunchScreen, WithoutAutoHideThePageHidesItThroughThePlugin) {
    SimApp app;
    app.writeConfigWithPreferences({{"AutoHideSplashScreen", "false"}},
                                   R"(<feature name="SplashScreen"><param name="ios-package" value="TSRLaunchScreen" /></feature>)");
    app.launch();
    auto vc = app.viewController();
    vc->launchView()->setAlpha(1);
    // Longer than the default 0.25 s fade, so an automatic hide would have shown by now.
    runFor(0.3);
    EXPECT_EQ(vc->launchView()->alpha(), 1);
    // The web view is shown behind the launch screen once loaded; only the hiding is left to the
    // page.
    EXPECT_FALSE(vc->webView()->isHidden());

    // The message is sent as the page would send it: callback id, service, action and arguments.
    // The service name has to match the feature in the configuration above.
    app.device().postScriptMessage("tessaro", Json::array({"SplashScreen1", "SplashScreen", "hide", Json::array()}));
    runFor(0.6);
    EXPECT_EQ(vc->launchView()->alpha(), 0);
    EXPECT_TRUE(app.eventsNamed("eval").empty()) << "hide sends no result";
    // Show reverses the hide through the same plug-in, so the page can bring the launch screen
    // back.
    app.device().postScriptMessage("tessaro", Json::array({"SplashScreen2", "SplashScreen", "show", Json::array()}));
    runFor(0.6);
    EXPECT_EQ(vc->launchView()->alpha(), 1);
}

TEST(ViewControllerEvents, ApplicationEventsBecomeDocumentEvents) {
    SimApp app;
    app.launch();
    app.clearEvents();
    // Builds the text the page receives around a script. The try and catch log a failure in the
    // page, for instance when the bridge is not loaded yet, instead of letting the exception
    // escape.
    auto wrapped = [](const std::string& s) {
        return "try{tessaro.require('tessaro/exec').nativeEvalAndFetch(function(){" + s +
               "})}catch(e){console.log('exception nativeEvalAndFetch : '+e);};";
    };
    auto& application = Application::shared();
    application.sendEvent(AppEvent::WillResignActive);
    application.sendEvent(AppEvent::DidEnterBackground);
    // iOS may suspend an app soon after it enters the background, so a script left for later might
    // not run until the app returns.
    EXPECT_EQ(app.evaluatedScripts().size(), 2u) << "resign and pause are evaluated at once";
    application.sendEvent(AppEvent::WillEnterForeground);
    application.sendEvent(AppEvent::DidBecomeActive);
    EXPECT_EQ(app.evaluatedScripts().size(), 2u) << "resume and active are scheduled";
    runUntilIdle();
    // The whole list is compared, so the order counts as well: the two scheduled scripts run in
    // the order of their events, after the two immediate ones.
    EXPECT_EQ(app.evaluatedScripts(),
              (std::vector<std::string>{wrapped("tessaro.fireDocumentEvent('resign');"),
                                        wrapped("tessaro.fireDocumentEvent('pause', null, true);"),
                                        wrapped("tessaro.fireDocumentEvent('resume');"),
                                        wrapped("tessaro.fireDocumentEvent('active');")}));
}

TEST(ViewControllerEvents, ABlankWebViewGetsTheStartPageAgain) {
    SimApp app;
    app.launch();
    auto vc = app.viewController();
    // False means that nothing had to be reloaded.
    EXPECT_FALSE(vc->checkAndReinitViewUrl()) << "the start page is showing";
    // Loading about:blank imitates a web view that has lost its page.
    vc->webView()->loadHTMLString("", Url::parse("about:blank"));
    runUntilIdle();
    // Clears the blank load, so the single load counted below is the one that brings the start
    // page back.
    app.clearEvents();
    // Resigning active makes the controller check the page, so the reload happens without a direct
    // call to checkAndReinitViewUrl.
    Application::shared().sendEvent(AppEvent::WillResignActive);
    auto loads = app.eventsNamed("load");
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0]["url"], fileURL(app.wwwPath() + "/index.html"));
}

// The contents go but the folder itself must stay, for code that writes there later without
// creating it.
TEST(ViewControllerEvents, WillTerminateEmptiesTheTemporaryFolder) {
    SimApp app;
    app.launch();
    namespace fs = std::filesystem;
    const fs::path tmp = AppContainer::tmpPath();
    // Nested folders make sure that a folder with contents is removed too, not just loose files at
    // the top.
    fs::create_directories(tmp / "a/b");
    std::ofstream(tmp / "a/b/deep.txt") << "x";
    std::ofstream(tmp / "top.txt") << "y";
    // Capture starts before the event, so a failed deletion would be caught in the log.
    LogCapture log;
    Application::shared().sendEvent(AppEvent::WillTerminate);
    EXPECT_TRUE(fs::exists(tmp));
    EXPECT_TRUE(fs::is_empty(tmp));
    EXPECT_EQ(log.count("Failed to delete"), 0u);
}

TEST(ViewControllerEvents, MemoryWarningNamesPluginsWithPendingOperations) {
    SimApp app;
    app.launch();
    auto vc = app.viewController();
    // Echo is the service name; the log line further down uses the class name, EchoPlugin.
    auto echo = vc->getCommandInstance("Echo");
    ASSERT_TRUE(echo);
    LogCapture log;
    Application::shared().sendEvent(AppEvent::MemoryWarning);
    // With nothing pending, a memory warning names no plug-in. This shows that the line below
    // comes from the flag alone.
    EXPECT_EQ(log.count("has a pending operation"), 0u);
    echo->setHasPendingOperation(true);
    Application::shared().sendEvent(AppEvent::MemoryWarning);
    EXPECT_TRUE(log.hasLine(
        "Plugin 'EchoPlugin' has a pending operation, memory purge is delayed for didReceiveMemoryWarning."));
}

// An unknown name such as Sideways is skipped and does not spoil the list. The mask is the union
// of the known orientations, here both landscapes.
TEST(ViewControllerOrientation, FromTheInformationList) {
    using O = InterfaceOrientation;
    SimApp app;
    app.writeInfo(R"(<key>UISupportedInterfaceOrientations</key><array>
        <string>UIInterfaceOrientationLandscapeLeft</string><string>Sideways</string>
        <string>UIInterfaceOrientationLandscapeRight</string></array>)");
    // The list is written before the controller is made, and a second controller is made after the
    // list is changed below.
    auto vc = TSRViewController::create();
    EXPECT_TRUE(vc->supportsOrientation(O::LandscapeLeft));
    EXPECT_TRUE(vc->supportsOrientation(O::LandscapeRight));
    EXPECT_FALSE(vc->supportsOrientation(O::Portrait));
    EXPECT_EQ(vc->supportedInterfaceOrientations(), orientationMask(O::LandscapeLeft) | orientationMask(O::LandscapeRight));
    EXPECT_TRUE(vc->shouldAutorotate());

    app.writeInfo("");
    auto plain = TSRViewController::create();
    // Without the key, portrait alone is supported.
    EXPECT_EQ(plain->supportedOrientations(), (std::vector<O>{O::Portrait}));
}

// Opening an address posts two notifications: first the bare address, then a dictionary with the
// address and any options.
TEST(AppDelegateOpenURL, PostsTheURLAndTheDictionaryToPlugins) {
    SimApp app;
    app.launch();
    auto observer = std::make_shared<int>(0);
    std::vector<std::any> objects;
    auto& center = NotificationCenter::defaultCenter();
    // Both observers add to one vector, so positions 0 and 1 also prove the order of the two
    // notifications.
    center.addObserver(observer, kTSRPluginHandleOpenURLNotification, [&](const Notification& n) { objects.push_back(n.object); });
    center.addObserver(observer, kTSRPluginHandleOpenURLWithAppSourceAndAnnotationNotification,
                       [&](const Notification& n) { objects.push_back(n.object); });

    // An empty address is refused and nothing is posted.
    EXPECT_FALSE(Application::shared().openURL(Url()));
    EXPECT_TRUE(objects.empty());

    EXPECT_TRUE(Application::shared().openURL(*Url::parse("myapp://open?x=1")));
    ASSERT_EQ(objects.size(), 2u);
    // The cast throws unless the object has exactly this type, so plug-ins can count on an address
    // here and on JSON in the second notification.
    EXPECT_EQ(std::any_cast<Url>(objects[0]).absoluteString(), "myapp://open?x=1");
    EXPECT_EQ(std::any_cast<Json>(objects[1]), (Json{{"url", "myapp://open?x=1"}}));

    objects.clear();
    Application::shared().openURL(*Url::parse("myapp://b"), {{"sourceApplication", "com.other"}, {"annotation", {1, 2}}});
    // The options are merged beside the address. Without options, as in the first call, the
    // dictionary holds the address alone, with no empty entries.
    EXPECT_EQ(std::any_cast<Json>(objects[1]),
              (Json{{"url", "myapp://b"}, {"sourceApplication", "com.other"}, {"annotation", {1, 2}}}));
}

TEST(ViewControllerRelease, DisposesQueueAndPluginsThenBlanksAndRemovesTheWebView) {
    SimApp app;
    app.launch();
    auto vc = app.viewController();
    // The shared pointers taken here keep the plug-in and the web view alive past the teardown, so
    // their state can still be read afterwards.
    auto echo = vc->getCommandInstance("Echo");
    auto web = vc->webView();
    ASSERT_TRUE(echo && web && web->superview());
    app.clearEvents();

    vc->tearDown();
    EXPECT_FALSE(echo->viewController()) << "plug-ins are disposed";
    EXPECT_FALSE(web->superview());
    // The controller must let go of its engine as well as its plug-ins, or the web view would live
    // on with it.
    EXPECT_FALSE(vc->webViewEngine());
    EXPECT_TRUE(vc->pluginObjects().empty());
    auto loads = app.eventsNamed("load");
    ASSERT_EQ(loads.size(), 1u);
    // The last load replaces the page's content, passed as HTML text rather than as an address to
    // load.
    EXPECT_EQ(loads[0]["html"], "about:blank");
    // Subscriptions are gone: application events reach no page.
    Application::shared().sendEvent(AppEvent::WillResignActive);
    // Resigning active evaluates its script at once while the controller is subscribed, as the
    // events test shows, so an empty list here means that the subscription has ended.
    EXPECT_TRUE(app.eventsNamed("eval").empty());
}

}  // namespace
