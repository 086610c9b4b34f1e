// The simulated device: loads through the navigation policy and scheme handlers, script
// evaluation with the page's queued answers, the view structure, and dialogs tapped by title.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/Alert.h"
#include "platform/Dispatch.h"
#include "platform/sim/SimDevice.h"
#include "platform/sim/SimURLSchemeTask.h"
#include "platform/sim/SimWebView.h"

using namespace platform;

namespace {

// Records what the web view tells its navigation delegate and answers with a fixed policy.
struct RecordingNavigation : NavigationDelegate {
    // Read when the decision is made, so a test may change it at any time before it runs the
    // queue.
    NavigationPolicy policy = NavigationPolicy::Allow;
    // All callbacks write to this one list, so a test can compare their order across kinds, for
    // example "decide", "start", "finish".
    std::vector<std::string> calls;
    std::vector<std::string> mainDocuments;  // of each decided request; "-" for none
    void decidePolicyForNavigationAction(WebView&, const NavigationAction& action,
                                         std::function<void(NavigationPolicy)> decide) override {
        calls.push_back("decide " + action.request.url.absoluteString());
        const auto& main = action.request.mainDocumentURL;
        mainDocuments.push_back(main ? main->absoluteString() : "-");
        // Answers within the callback, after recording it, so a cancelled request is in the lists
        // as well.
        decide(policy);
    }
    void didStartProvisionalNavigation(WebView&) override { calls.push_back("start"); }
    void didFinishNavigation(WebView&) override { calls.push_back("finish"); }
    void didFailProvisionalNavigation(WebView&, const std::string& error) override { calls.push_back("failProvisional " + error); }
    void didFailNavigation(WebView&, const std::string& error) override { calls.push_back("fail " + error); }
    void webContentProcessDidTerminate(WebView&) override { calls.push_back("terminated"); }
};

// Answers every request with a fixed body, or fails it.
struct FixedHandler : URLSchemeHandler {
    // The digest and length in ResponseEventCarriesTheBodyDigest belong to this default text.
    std::string body = "abc";
    bool failIt = false;
    std::shared_ptr<URLSchemeTask> kept;  // set: the handler holds the task and answers later
    bool holdTasks = false;
    int stops = 0;
    void startURLSchemeTask(WebView&, const std::shared_ptr<URLSchemeTask>& task) override {
        // Returning without an answer leaves the load pending, which is what lets a test replace
        // it midway. This is checked before failIt, so a held task is not failed.
        if (holdTasks) {
            kept = task;
            return;
        }
        if (failIt) {
            // Fails before any response was given, so the load has nothing to show.
            task->didFailWithError("no such thing");
            return;
        }
        UrlResponse response;
        response.url = task->request().url;
        response.isHTTP = true;
        response.statusCode = 200;
        response.headers = {{"Content-Type", "text/plain"}};
        // The response must come before the data, and finishing comes last; a scheme task accepts
        // its answers only in this order.
        task->didReceiveResponse(response);
        task->didReceiveData(body);
        task->didFinish();
    }
    // Only counted: the kept task is not dropped, so a test can still answer it late.
    void stopURLSchemeTask(WebView&, const std::shared_ptr<URLSchemeTask>&) override { ++stops; }
};

class SimDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = std::make_shared<SimDevice>();
        // The sink is set before the view exists, so no event of its first load can be missed.
        device->setEventSink([this](const Json& e) { events.push_back(e); });
        Device::setCurrent(device);
        config = std::make_shared<WebViewConfiguration>();
        // The handler is registered before the view is created from the configuration, so that
        // app: loads end up in FixedHandler.
        config->setURLSchemeHandler(handler, "app");
        // The cast is not checked at run time; it relies on the simulated device creating a
        // SimWebView.
        view = std::static_pointer_cast<SimWebView>(device->createWebView({0, 0, 390, 844}, config));
        view->setNavigationDelegate(navigation);
    }
    void TearDown() override {
        // Queued work runs first, while the device is still the current one.
        runUntilIdle();
        Device::setCurrent(nullptr);
    }
    std::vector<std::string> eventNames() const {
        std::vector<std::string> out;
        for (const auto& e : events) out.push_back(e["event"]);
        return out;
    }

    std::shared_ptr<SimDevice> device;
    std::shared_ptr<WebViewConfiguration> config;
    // The fixture keeps its own reference, so a test can change the handler's behaviour after it
    // was registered.
    std::shared_ptr<FixedHandler> handler = std::make_shared<FixedHandler>();
    std::shared_ptr<RecordingNavigation> navigation = std::make_shared<RecordingNavigation>();
    std::shared_ptr<SimWebView> view;
    std::vector<Json> events;
    tsrtest::TempDir dir;
};

TEST_F(SimDeviceTest, LoadAsksPolicyThenRunsSchemeTaskAndFinishesOnALaterTurn) {
    handler->body = "<html><title>Hi there</title></html>";
    view->loadRequest(UrlRequest(*Url::parse("app://localhost/index.html")));
    EXPECT_TRUE(navigation->calls.empty()) << "the load must not run synchronously";
    runUntilIdle();

    EXPECT_EQ(navigation->calls, (std::vector<std::string>{"decide app://localhost/index.html", "start", "finish"}));
    // The positions matter below: events[1] is the policy decision and events[2] the response.
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"load", "navigation", "response"}));
    EXPECT_EQ(events[1]["decision"], "allow");
    EXPECT_EQ(events[2]["status"], 200);
    EXPECT_EQ(events[2]["headers"]["Content-Type"], "text/plain");
    EXPECT_EQ(events[2]["length"], handler->body.size());
    EXPECT_EQ(view->url()->absoluteString(), "app://localhost/index.html");
    // The title is read from the markup even though the handler labels the body text/plain.
    EXPECT_EQ(view->title(), "Hi there");
    EXPECT_FALSE(view->isLoading());
}

TEST_F(SimDeviceTest, CancelledNavigationNeitherStartsNorChangesThePage) {
    navigation->policy = NavigationPolicy::Cancel;
    view->loadRequest(UrlRequest(*Url::parse("https://example.org/")));
    runUntilIdle();
    EXPECT_EQ(navigation->calls, (std::vector<std::string>{"decide https://example.org/"}));
    EXPECT_EQ(events.back()["decision"], "cancel");
    // There was no page before, so after the cancelled load there is still no URL.
    EXPECT_FALSE(view->url());
    EXPECT_FALSE(view->isLoading());
}

TEST_F(SimDeviceTest, ResponseEventCarriesTheBodyDigest) {
    // A scheme request of its own: it runs without the queue and is no navigation, so the response
    // is the only event. A returned value would be an error.
    ASSERT_FALSE(view->runSchemeRequest(*Url::parse("app://localhost/a.txt")));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["event"], "response");
    // The SHA-256 of "abc" in lowercase hexadecimal.
    EXPECT_EQ(events[0]["sha256"], "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(events[0]["length"], 3);

    EXPECT_TRUE(view->runSchemeRequest(*Url::parse("other://x/")).has_value()) << "no handler for that scheme";
}

TEST_F(SimDeviceTest, FailedLoadsReachTheDelegateAndKeepThePreviousPage) {
    dir.write("page.html", "<title>Page</title>");
    view->loadFileURL(Url::fileURLWithPath(dir.path() + "/page.html"), Url::fileURLWithPath(dir.path(), true));
    runUntilIdle();
    // A page must be there first, or the checks that it survives the failures would prove nothing.
    ASSERT_EQ(view->title(), "Page");

    handler->failIt = true;
    view->loadRequest(UrlRequest(*Url::parse("app://localhost/x")));
    // Queued right behind the app: load, with no turn between them. The checks below look only at
    // the last callback, which belongs to this missing file.
    view->loadFileURL(Url::fileURLWithPath(dir.path() + "/missing.html"), Url::fileURLWithPath(dir.path(), true));
    runUntilIdle();
    ASSERT_FALSE(navigation->calls.empty());
    // Finding the text at position 0 makes this a test of the beginning only; the rest of the
    // message may vary.
    EXPECT_EQ(navigation->calls.back().rfind("failProvisional The file", 0), 0u) << navigation->calls.back();
    EXPECT_EQ(view->url()->lastPathComponent(), "page.html");
    EXPECT_EQ(view->title(), "Page");

    navigation->calls.clear();
    // Reaches the delegate at once, without the queue, and as "fail" instead of "failProvisional",
    // since it concerns a page already loaded.
    view->failLoad("offline");
    EXPECT_EQ(navigation->calls, (std::vector<std::string>{"fail offline"}));
}

TEST_F(SimDeviceTest, AReplacedNavigationStopsItsPendingSchemeTask) {
    // The handler keeps the task unanswered, so the first load is still under way when the next
    // one arrives.
    handler->holdTasks = true;
    view->loadRequest(UrlRequest(*Url::parse("app://localhost/slow")));
    runUntilIdle();
    ASSERT_TRUE(handler->kept);
    // Without a base URL the page gets the address about:blank, which the last check relies on.
    view->loadHTMLString("<p>other</p>", std::nullopt);
    runUntilIdle();
    // Stopped exactly once, although the replacement also runs through to its end.
    EXPECT_EQ(handler->stops, 1);
    // A late answer to the stopped task changes nothing.
    handler->kept->didFinish();
    EXPECT_EQ(view->url()->absoluteString(), "about:blank");
}

TEST_F(SimDeviceTest, EvaluationsAnswerWithQueuedPageValuesInOrderThenNull) {
    // The first value is the text "[]", not an empty array. Two values are queued for three
    // evaluations: the third finds the queue empty and is answered with null as well.
    device->queuePageReturn("[]");
    device->queuePageReturn(nullptr);
    std::vector<Json> answers;
    for (int i = 0; i < 3; ++i)
        view->evaluateJavaScript("f(" + std::to_string(i) + ")",
                                 [&](const Json& v, const std::optional<std::string>&) { answers.push_back(v); });
    // The answers wait for a later turn, as with a real web view, so the caller must not count on
    // them right after the call.
    EXPECT_TRUE(answers.empty());
    runUntilIdle();
    EXPECT_EQ(answers, (std::vector<Json>{"[]", nullptr, nullptr}));
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"eval", "eval", "eval"}));
    // The scripts are reported in the order of the calls, f(0) first, so the third event holds
    // f(2).
    EXPECT_EQ(events[2]["script"], "f(2)");
}

TEST_F(SimDeviceTest, ScrollViewIsTheFirstSubviewWithAContentView) {
    ASSERT_FALSE(view->subviews().empty());
    auto first = view->subviews().front();
    EXPECT_TRUE(first->isScrollView());
    // The same object, not just another scroll view.
    EXPECT_EQ(first, view->scrollView());
    ASSERT_EQ(first->subviews().size(), 1u);
    EXPECT_EQ(first->subviews()[0]->role(), "contentView");
}

TEST_F(SimDeviceTest, TapPressesTheTopAlertsButtonAfterTypingIntoItsField) {
    // The alert needs a controller to present it, and the device looks for it from the key window,
    // so both are set up first.
    auto window = std::make_shared<Window>(Rect{0, 0, 390, 844});
    auto root = std::make_shared<ViewController>();
    window->setRootViewController(root);
    device->setKeyWindow(window);
    // A returned value says why nothing was pressed; an empty one means the button was found and
    // pressed.
    EXPECT_TRUE(device->tapAlertButton("OK", std::nullopt).has_value()) << "nothing on screen yet";

    auto alert = std::make_shared<AlertController>("Title", "Message");
    std::string typed;
    // The alert owns its actions. A shared pointer inside the action would make the alert own
    // itself, and it would never be freed.
    std::weak_ptr<AlertController> weak = alert;
    // The handler reads the field when it runs. The tap types first and presses second, so it
    // finds "typed text" and no longer "default". It also dismisses the alert itself.
    alert->addAction({"Save", AlertController::Action::Style::Default, [&typed, weak] {
                          typed = weak.lock()->textFields()[0].text;
                          weak.lock()->dismissViewController(true);
                      }});
    alert->addTextField("default");
    root->presentViewController(alert, true);
    // Presenting the alert gives the only event so far; the tap that found nothing gave none.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (Json{{"event", "alert"}, {"title", "Title"}, {"message", "Message"},
                               {"buttons", {"Save"}}, {"textField", "default"}}));

    // A wrong title leaves the alert on screen, so the next tap can still press "Save".
    EXPECT_TRUE(device->tapAlertButton("Nope", std::nullopt).has_value());
    EXPECT_FALSE(device->tapAlertButton("Save", std::string("typed text")));
    EXPECT_EQ(typed, "typed text");
    EXPECT_FALSE(root->presentedViewController());
}

}  // namespace

namespace {

TEST_F(SimDeviceTest, PageNavigationsBySubframesAndForNewWindowsLeaveTheMainLoadAlone) {
    view->loadRequest(UrlRequest(*Url::parse("app://localhost/index.html")));
    NavigationAction sub;
    sub.request = UrlRequest(*Url::parse("https://ads.example.org/frame"));
    // False marks a frame that is not the main one.
    sub.targetFrame = FrameInfo{false};
    // Started before the main load has run, so both wait in the queue and are decided in the order
    // they were made.
    ASSERT_FALSE(device->startPageNavigation(sub));
    runUntilIdle();
    // The subframe's request is allowed too, yet it brings no "start" or "finish": those are told
    // for the main load only.
    EXPECT_EQ(navigation->calls, (std::vector<std::string>{"decide app://localhost/index.html", "start", "finish",
                                                           "decide https://ads.example.org/frame"}));
    EXPECT_EQ(view->url()->absoluteString(), "app://localhost/index.html");
}

}  // namespace

namespace {

// Script and links in the page see the main document a real web view reports.
TEST_F(SimDeviceTest, NavigationsCarryTheirMainDocument) {
    view->loadRequest(UrlRequest(*Url::parse("app://localhost/index.html")));
    runUntilIdle();
    // A null mainDocument leaves the field unset, so the device has to fill it in. The queue runs
    // after each call to keep the recorded order. A failed assertion here leaves only the lambda,
    // not the test.
    auto navigate = [&](const char* url, std::optional<FrameInfo> frame, const char* mainDocument) {
        NavigationAction action;
        action.request = UrlRequest(*Url::parse(url));
        action.targetFrame = frame;
        if (mainDocument) action.request.mainDocumentURL = Url::parse(mainDocument);
        ASSERT_FALSE(device->startPageNavigation(action));
        runUntilIdle();
    };
    // Cancelling keeps index.html as the page throughout, so the later cases all start from the
    // same main document.
    navigation->policy = NavigationPolicy::Cancel;
    navigate("tel:1", FrameInfo{true}, nullptr);
    navigate("tel:2", FrameInfo{false}, nullptr);
    navigate("tel:3", FrameInfo{false}, "https://given.example.org/");
    navigate("tel:4", std::nullopt, nullptr);
    // The first entry is the load of the page itself. A main frame or new window request is its
    // own main document, as with tel:1 and tel:4. A subframe request gets the page's address, as
    // with tel:2, unless the action already names one, as with tel:3.
    EXPECT_EQ(navigation->mainDocuments,
              (std::vector<std::string>{"app://localhost/index.html", "tel:1", "app://localhost/index.html",
                                        "https://given.example.org/", "tel:4"}));
}

}  // namespace
