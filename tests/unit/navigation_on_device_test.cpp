// Links, open-URL requests and long presses on the simulated device, with the navigation filter,
// the open-URL plug-in and the gesture handler registered from config.xml as an app has them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "TSRGestureHandler.h"
#include "TSRHandleOpenURL.h"
#include "TSRIntentAndNavigationFilter.h"
#include "platform/Application.h"
#include "platform/Dispatch.h"
#include "SimApp.h"

using namespace platform;
using tsrtest::LogCapture;
using tsrtest::SimApp;

namespace {

// All three plug-ins have onload set, so they exist once the app has launched and no command has
// to create them. Neither list has a wildcard host, so in these tests a web page loads just from
// app.example.com.
const char* kPlugins = R"(<feature name="IntentAndNavigationFilter"><param name="ios-package" value="TSRIntentAndNavigationFilter" /><param name="onload" value="true" /></feature>
<feature name="HandleOpenUrl"><param name="ios-package" value="TSRHandleOpenURL" /><param name="onload" value="true" /></feature>
<feature name="GestureHandler"><param name="ios-package" value="TSRGestureHandler" /><param name="onload" value="true" /></feature>
<allow-navigation href="https://app.example.com/*" />
<allow-intent href="tel:*" />
<allow-intent href="mailto:*" />
)";

// The %s is filled with the URL by tsrFormat, and the checks then look for the complete log line.
const char* kInternal = "ERROR Internal navigation rejected - <allow-navigation> not set for url='%s'";
const char* kExternal = "ERROR External navigation rejected - <allow-intent> not set for url='%s'";

// Builds the action a page would cause. The URL must parse, because the result is used unchecked.
NavigationAction pageNavigation(const std::string& url, NavigationType type, bool mainFrame = true,
                                std::optional<std::string> mainDocument = std::nullopt) {
    NavigationAction action;
    action.request = UrlRequest(*Url::parse(url));
    action.navigationType = type;
    action.targetFrame = FrameInfo{mainFrame};
    // Left unset, the main document is for the device to fill in. The filter opens a script
    // navigation outside only if its main document equals its URL, and the main-frame tel: row,
    // which sets none, is expected to open.
    if (mainDocument) action.request.mainDocumentURL = Url::parse(*mainDocument);
    return action;
}

// Without a match the result is events.size(), which is larger than any real index, so a caller
// that compares positions must make sure that the event exists.
size_t indexOf(const std::vector<Json>& events, const std::function<bool(const Json&)>& match) {
    auto it = std::find_if(events.begin(), events.end(), match);
    return static_cast<size_t>(it - events.begin());
}

// The kind of event is tested first because the script is read without a check, and other events
// need not have one.
bool isOpenURLDelivery(const Json& event) {
    return event.value("event", "") == "eval" &&
           event["script"].get<std::string>().find("handleOpenURL(") != std::string::npos;
}

// The opening bracket is part of the search text, so a script that merely mentions the name
// without calling it is not counted.
std::vector<std::string> openURLDeliveries(const SimApp& app) {
    std::vector<std::string> out;
    for (const auto& script : app.evaluatedScripts())
        if (script.find("handleOpenURL(") != std::string::npos) out.push_back(script);
    return out;
}

TEST(NavigationOnDevice, PageNavigationsAreDecidedByTheFilter) {
    using T = NavigationType;
    struct Row {
        std::string url;
        T type;
        bool mainFrame;
        std::optional<std::string> mainDocument;
        bool loads, opensOutside, logsInternal, logsExternal;
    };
    const std::vector<Row> rows = {
        {"https://app.example.com/page", T::LinkActivated, true, {}, true, false, false, false},
        {"https://other.example.org/x", T::LinkActivated, true, {}, false, false, true, true},
        {"https://other.example.org/x", T::FormSubmitted, true, {}, false, false, true, false},
        // A tapped phone link goes to the phone app; the page stays.
        {"tel:+15550100", T::LinkActivated, true, {}, false, true, false, false},
        // Set from script at the top level: the main document is the URL itself.
        {"tel:+15550100", T::Other, true, {}, false, true, false, false},
        // Set from script in a subframe of the page: refused, nothing opened, nothing logged.
        {"tel:+15550100", T::Other, false, "https://app.example.com/page", false, false, false, false},
        {"mailto:a@example.org", T::Other, false, {}, false, false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url + " type " + std::to_string(int(row.type)) + (row.mainFrame ? " main" : " sub"));
        // Each row gets its own app, so a page loaded by one row is not the starting point of the
        // next.
        SimApp app;
        app.writeConfigWithPreferences({}, kPlugins);
        app.launch();
        auto web = app.webView();
        ASSERT_TRUE(web);
        // Read before the navigation, because it is what the web view must still show if the row
        // is refused.
        const std::string startPage = web->url()->absoluteString();
        // Launching caused a navigation of its own for the start page; without this the count of
        // one below would be wrong.
        app.clearEvents();
        LogCapture log;

        // The call returns false in every row, including the one that loads, so its result does
        // not tell the decision. That is read from the navigation event once the loop has run.
        EXPECT_FALSE(app.device().startPageNavigation(pageNavigation(row.url, row.type, row.mainFrame, row.mainDocument)));
        runUntilIdle();

        auto navigations = app.eventsNamed("navigation");
        ASSERT_EQ(navigations.size(), 1u);
        EXPECT_EQ(navigations[0], (Json{{"event", "navigation"}, {"url", row.url},
                                        {"decision", row.loads ? "allow" : "cancel"}}));
        auto opened = app.eventsNamed("openExternal");
        EXPECT_EQ(opened.size(), row.opensOutside ? 1u : 0u);
        // The size check above does not stop the test when it fails, so the list is tested again
        // before its first element is read.
        if (row.opensOutside && !opened.empty()) {
            EXPECT_EQ(opened[0]["url"], row.url);
        }
        EXPECT_EQ(log.hasLine(tsrFormat(kInternal, row.url.c_str())), row.logsInternal);
        EXPECT_EQ(log.hasLine(tsrFormat(kExternal, row.url.c_str())), row.logsExternal);
        // The address changes only if the load was allowed and went to the main frame; otherwise
        // the start page must still be there.
        EXPECT_EQ(web->url()->absoluteString(), row.loads && row.mainFrame ? row.url : startPage);
    }
}

TEST(NavigationOnDevice, StartPageOverTheApplicationSchemePassesTheFilter) {
    struct Case {
        std::map<std::string, std::string> prefs;
        std::string start;
    };
    const std::vector<Case> cases = {
        {{{"scheme", "app"}}, "app://localhost/index.html"},
        {{{"scheme", "https"}}, "app://localhost/index.html"},
        {{{"scheme", "myapp"}, {"hostname", "example"}}, "myapp://example/index.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        SimApp app;
        app.writeConfigWithPreferences(c.prefs, kPlugins);
        // Capturing starts before the launch, because the start page itself passes through the
        // filter and a rejection there has to be seen.
        LogCapture log;
        app.launch();
        auto web = app.webView();
        ASSERT_TRUE(web);
        auto navigations = app.eventsNamed("navigation");
        ASSERT_EQ(navigations.size(), 1u);
        EXPECT_EQ(navigations[0]["url"], c.start);
        EXPECT_EQ(navigations[0]["decision"], "allow");
        ASSERT_EQ(app.eventsNamed("response").size(), 1u);
        EXPECT_EQ(app.eventsNamed("response")[0]["status"], 200);
        EXPECT_EQ(web->url()->absoluteString(), c.start);
        EXPECT_EQ(web->title(), "Start");
        EXPECT_FALSE(web->isHidden()) << "the loaded page is shown";
        EXPECT_FALSE(log.contains("navigation rejected"));

        // Other pages of the app load too; a web page nobody allowed does not.
        app.clearEvents();
        std::string own = c.start.substr(0, c.start.rfind('/')) + "/other.html";
        app.device().startPageNavigation(pageNavigation(own, NavigationType::LinkActivated));
        // This one goes to a subframe, which shows that the navigation list applies there as well
        // and not just to the main frame.
        app.device().startPageNavigation(pageNavigation("https://example.net/", NavigationType::LinkActivated, false));
        runUntilIdle();
        navigations = app.eventsNamed("navigation");
        ASSERT_EQ(navigations.size(), 2u);
        EXPECT_EQ(navigations[0]["decision"], "allow");
        EXPECT_EQ(navigations[1]["decision"], "cancel");
    }
}

TEST(NavigationOnDevice, UrlTheAppWasLaunchedWithWaitsForTheFirstPage) {
    SimApp app;
    app.writeConfigWithPreferences({}, kPlugins);
    // start returns while the first page is still loading, which makes the time before the first
    // load visible; runUntilIdle below then finishes it.
    app.start(Url::parse("hello://greet?name=Ann"));
    EXPECT_TRUE(openURLDeliveries(app).empty()) << "nothing is delivered before the page has loaded";
    ASSERT_TRUE(app.webView());
    EXPECT_TRUE(app.webView()->isLoading());
    runUntilIdle();

    auto deliveries = openURLDeliveries(app);
    ASSERT_EQ(deliveries.size(), 1u);
    // Even after the page has loaded, the script waits for deviceready and tests that
    // handleOpenURL is a function, so a page that does not define it gets no error from the call.
    EXPECT_NE(deliveries[0].find("document.addEventListener('deviceready',function(){if (typeof handleOpenURL === "
                                 "'function') { handleOpenURL(\"hello://greet?name=Ann\");}});"),
              std::string::npos);
    auto events = app.events();
    size_t startAllowed = indexOf(events, [](const Json& e) {
        return e.value("event", "") == "navigation" && e.value("decision", "") == "allow";
    });
    // The start page must have been allowed before the URL is delivered. That a delivery exists is
    // already asserted above, as indexOf would return the list's size without one.
    EXPECT_LT(startAllowed, indexOf(events, isOpenURLDelivery));
    EXPECT_FALSE(app.webView()->isLoading());

    // Later page loads deliver nothing again.
    app.clearEvents();
    // A second page load would trigger another delivery if the launch URL were still being held.
    app.device().startPageNavigation(pageNavigation("https://app.example.com/next", NavigationType::LinkActivated));
    runUntilIdle();
    EXPECT_EQ(app.webView()->url()->absoluteString(), "https://app.example.com/next");
    EXPECT_TRUE(openURLDeliveries(app).empty());
}

TEST(NavigationOnDevice, UrlOpenedAfterTheFirstPageIsDeliveredAtOnce) {
    SimApp app;
    app.writeConfigWithPreferences({}, kPlugins);
    app.launch();
    // The app was launched without a URL, so loading the first page must not deliver anything.
    EXPECT_TRUE(openURLDeliveries(app).empty());
    // The second URL has a path, a query and a fragment, to show that the whole text reaches the
    // page unchanged. Clearing the events in each round makes the count of one apply to that URL
    // alone.
    for (const char* url : {"hello://first", "hello://second/x?y=1#z"}) {
        app.clearEvents();
        EXPECT_TRUE(Application::shared().openURL(*Url::parse(url), Json{{"sourceApplication", "org.example.other"}}));
        runUntilIdle();
        auto deliveries = openURLDeliveries(app);
        ASSERT_EQ(deliveries.size(), 1u) << url;
        EXPECT_NE(deliveries[0].find(std::string("handleOpenURL(\"") + url + "\")"), std::string::npos);
        EXPECT_TRUE(app.eventsNamed("load").empty()) << "the page stays";
    }
}

TEST(NavigationOnDevice, LongPressIsAbsorbedOnTheContentView) {
    struct Case {
        std::map<std::string, std::string> prefs;
        std::optional<float> duration;
    };
    // The long-press preference alone decides whether there is a recogniser: the 3D Touch
    // preference does nothing without it. With both set, the press is caught sooner, after 0.15 s
    // where it would be 0.45 s.
    const std::vector<Case> cases = {
        {{}, std::nullopt},
        {{{"Suppresses3DTouchGesture", "true"}}, std::nullopt},
        {{{"SuppressesLongPressGesture", "false"}}, std::nullopt},
        {{{"SuppressesLongPressGesture", "true"}}, 0.45f},
        {{{"SuppressesLongPressGesture", "true"}, {"Suppresses3DTouchGesture", "true"}}, 0.15f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefs.size());
        SimApp app;
        app.writeConfigWithPreferences(c.prefs, kPlugins);
        app.launch();
        auto web = app.webView();
        ASSERT_TRUE(web);
        ASSERT_FALSE(web->scrollView()->subviews().empty());
        const auto& content = web->scrollView()->subviews().front();
        auto handler = std::dynamic_pointer_cast<TSRGestureHandler>(
            app.viewController()->pluginObjectForClass("TSRGestureHandler"));
        ASSERT_TRUE(handler);
        // The recogniser belongs on the content view inside the scroll view, so the web view and
        // the scroll view must have none whatever the preferences are.
        EXPECT_TRUE(web->longPressRecognizers().empty());
        EXPECT_TRUE(web->scrollView()->longPressRecognizers().empty());
        if (!c.duration) {
            EXPECT_TRUE(content->longPressRecognizers().empty());
            // The handler must not hold a recogniser that it never attached.
            EXPECT_FALSE(handler->lpgr());
            continue;
        }
        // Exactly one is expected, so a second load or a repeated set-up must not add another.
        ASSERT_EQ(content->longPressRecognizers().size(), 1u);
        EXPECT_EQ(content->longPressRecognizers()[0].minimumPressDuration, *c.duration);
        EXPECT_EQ(content->longPressRecognizers()[0].allowableMovement, 200);
        ASSERT_TRUE(handler->lpgr());
    }
}

}  // namespace
