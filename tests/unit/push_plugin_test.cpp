// The push bridge over the device-local push client: the launch hook, opened notifications before
// init, the foreground completion, module-level callbacks, the dictionaries the bridge builds, and
// arguments of the wrong type refused by the client.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "CallbackAnswers.h"
#include "OneSignalPush.h"
#include "OneSignalTessaroPush.h"
#include "SimApp.h"
#include "platform/Authorization.h"
#include "platform/Dispatch.h"
#include "platform/LocalPushClient.h"
#include "platform/Log.h"

using namespace tsrtest;

namespace {

// Launches a simulated app with the push plug-in configured, then drives it from two sides: call()
// acts as the page, and client() acts as the push service. Results are read back from the
// evaluated scripts, the recorded events and the captured log lines.
class PushPluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The plug-in's module state, the shared client and the authorization outlive a single
        // test, so they are cleared before the launch. The log sink and the configuration also
        // have to be in place by then, because the launch already uses them.
        OneSignalPush::resetModuleState();
        platform::PushClient::setShared(nullptr);
        platform::Authorization::reset();
        previousSink = platform::setLogSink([this](std::string_view line) { logs.emplace_back(line); });
        app.writeConfig(std::string(SimApp::kDefaultElements) +
                        "<feature name=\"OneSignalPush\"><param name=\"ios-package\" value=\"OneSignalPush\"/></feature>");
        app.launch();
    }
    void TearDown() override {
        // Queued work is drained first, while the fixture and its log sink still exist. The sink
        // captures this, so the previous one must be put back before the fixture is destroyed.
        platform::runUntilIdle();
        platform::setLogSink(previousSink);
        OneSignalPush::resetModuleState();
        platform::PushClient::setShared(nullptr);
        platform::Authorization::reset();
    }

    // The cast to a reference throws std::bad_cast when the shared client is of another type, so a
    // wrong setup fails the test at once.
    platform::LocalPushClient& client() { return dynamic_cast<platform::LocalPushClient&>(platform::PushClient::shared()); }

    // Posts one bridge message under a new callback id and drains the main queue before returning,
    // so answers given on that queue can be read right away through the returned id. The arguments
    // are the whole array: {"app-1"} becomes an array of one string.
    std::string call(const std::string& action, Json arguments = Json::array()) {
        const std::string id = "OneSignalPush" + std::to_string(++nextId);
        auto failed = app.device().postScriptMessage("tessaro", Json::array({id, "OneSignalPush", action, arguments}));
        EXPECT_FALSE(failed) << *failed;
        platform::runUntilIdle();
        return id;
    }

    // Collects all answers given to the id so far, not just the new ones. Tests on long-lived
    // callbacks therefore expect growing counts.
    std::vector<CallbackAnswer> answersFor(const std::string& id) const {
        return callbackAnswers(app.evaluatedScripts(), id);
    }

    bool logged(const std::string& part) const {
        for (const auto& line : logs)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

    // Filters the recorded client events by their call name. Events pile up until clearEvents(),
    // so a count covers everything since then.
    std::vector<Json> clientCalls(const std::string& name) const {
        std::vector<Json> out;
        for (const auto& e : app.eventsNamed("pushClient"))
            if (e["call"] == name) out.push_back(e);
        return out;
    }

    SimApp app;
    int nextId = 0;
    std::vector<std::string> logs;
    platform::LogSink previousSink;
};

TEST_F(PushPluginTest, LaunchHookStartsTheClientAndTheStateOutlivesTheLaunch) {
    EXPECT_EQ(oneSignalDelegateClass(), typeid(TSRAppDelegate).name());
    // No app id is known at the first launch: nothing registers until init gives one.
    EXPECT_TRUE(clientCalls("register").empty());
    // The id given here triggers the single registration that the next checks expect.
    call("init", {"app-1"});
    auto registered = clientCalls("register");
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(registered[0]["appId"], "app-1");
    EXPECT_EQ(registered[0]["wrapper"], "tessaro");
    // The user id is copied now because the events are cleared before the second launch, where the
    // same id must appear again.
    const Json userId = registered[0]["userId"];
    // The outer braces are the argument array and the inner ones the single tag object in it.
    call("sendTags", {{{"level", 3}, {"name", "x"}}});
    ASSERT_TRUE(std::filesystem::exists(platform::LocalPushClient::statePath()));

    // The next launch: the hook starts a new client with the launch options, before any init.
    platform::PushClient::setShared(nullptr);
    // With the old events gone, the one registration found below has to come from the second
    // launch. Since the shared client was dropped as well, the app id and user id it carries must
    // have been read from the stored state.
    app.clearEvents();
    platform::Application::shared().reset();
    app.start(platform::Url::parse("myapp://from/launch"));
    platform::runUntilIdle();
    registered = clientCalls("register");
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(registered[0]["appId"], "app-1");
    EXPECT_EQ(registered[0]["userId"], userId);
    EXPECT_EQ(registered[0]["launchOptions"]["url"], "myapp://from/launch");
    call("init", {"app-1"});
    const std::string again = call("getTags");
    ASSERT_EQ(answersFor(again).size(), 1u);
    // The level was sent as the number 3 and comes back as the text "3", so tags are turned into
    // strings on the way. It also shows that they survived the change of client.
    EXPECT_EQ(answersFor(again)[0].message, (Json{{"level", "3"}, {"name", "x"}}));
}

TEST_F(PushPluginTest, NotificationOpenedBeforeInitIsDeliveredByInit) {
    const std::string opened = call("setNotificationOpenedHandler");
    // No id of a displayed notification is given; its content is passed directly, together with
    // the id of the action that was chosen.
    ASSERT_FALSE(client().open(std::nullopt, {{"notificationId", "n1"}, {"title", "Hi"}}, "reply"));
    platform::runUntilIdle();
    EXPECT_TRUE(answersFor(opened).empty());
    call("init", {"app-1"});
    auto answers = answersFor(opened);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, TSRCommandStatus_OK);
    // A keep value of 1 leaves the callback registered in the page, so later openings can use the
    // same id.
    EXPECT_EQ(answers[0].keep, 1);
    EXPECT_EQ(answers[0].message["notification"]["notificationId"], "n1");
    EXPECT_EQ(answers[0].message["action"]["actionID"], "reply");
    // Delivered once: a second init has nothing left to deliver.
    call("init", {"app-1"});
    EXPECT_EQ(answersFor(opened).size(), 1u);
}

TEST_F(PushPluginTest, OpeningBeforeAnyHandlerReachesTheFirstHandler) {
    // Neither a handler nor an app id exists yet, so the opening has to be held through init and
    // until a handler is set.
    ASSERT_FALSE(client().open(std::nullopt, {{"notificationId", "early"}}, nullptr));
    call("init", {"app-1"});
    const std::string opened = call("setNotificationOpenedHandler");
    ASSERT_EQ(answersFor(opened).size(), 1u);
    EXPECT_EQ(answersFor(opened)[0].message["notification"]["notificationId"], "early");
}

TEST_F(PushPluginTest, NotificationsWhoseJsonDoesNotParseAreNotDelivered) {
    call("init", {"app-1"});
    const std::string opened = call("setNotificationOpenedHandler");
    const std::string foreground = call("setNotificationWillShowInForegroundHandler");
    // The text is cut off in the middle of the object. The page gets no call, and nothing is
    // displayed either, since a foreground notification waits for a completion that the page
    // cannot give.
    ASSERT_FALSE(client().receive(nullptr, std::string("{\"notificationId\": \"bad\", "), true));
    platform::runUntilIdle();
    EXPECT_TRUE(answersFor(foreground).empty());
    ASSERT_EQ(app.eventsNamed("notificationDisplayed").size(), 0u);
    // Opening it: the opened result's form does not parse either; a good one later is delivered.
    std::string badId;
    // Received in the background, a notification is displayed even though its text does not parse.
    // The event carries the id it was given, which is needed to open it.
    ASSERT_FALSE(client().receive(nullptr, std::string("not json"), false));
    for (const auto& e : app.eventsNamed("notificationDisplayed")) badId = e["notification"]["notificationId"];
    ASSERT_FALSE(badId.empty());
    ASSERT_FALSE(client().open(badId, nullptr, nullptr));
    platform::runUntilIdle();
    EXPECT_TRUE(answersFor(opened).empty());
    // A good opening after the bad one proves that the failure did not block the handler or leave
    // anything queued in front of it.
    ASSERT_FALSE(client().open(std::nullopt, {{"notificationId", "good"}}, nullptr));
    platform::runUntilIdle();
    ASSERT_EQ(answersFor(opened).size(), 1u);
}

TEST_F(PushPluginTest, ForegroundNotificationIsShownOnlyWhenThePageCompletesItWithDisplay) {
    call("init", {"app-1"});
    const std::string foreground = call("setNotificationWillShowInForegroundHandler");
    // Two notifications are pending at once, so their completions have to be kept apart by id. The
    // page receives both in order, and nothing is displayed until it answers.
    ASSERT_FALSE(client().receive({{"notificationId", "n1"}, {"title", "One"}}, std::nullopt, true));
    ASSERT_FALSE(client().receive({{"notificationId", "n2"}, {"title", "Two"}}, std::nullopt, true));
    platform::runUntilIdle();
    auto answers = answersFor(foreground);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].message["title"], "One");
    EXPECT_EQ(answers[1].keep, 1);
    EXPECT_TRUE(app.eventsNamed("notificationDisplayed").empty());

    // The arguments are the notification id and whether to display it. n1 with true adds one
    // displayed event, and n2 with false leaves the count at 1.
    call("completeNotification", {"n1", true});
    auto shown = app.eventsNamed("notificationDisplayed");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["notification"]["title"], "One");
    call("completeNotification", {"n2", false});
    EXPECT_EQ(app.eventsNamed("notificationDisplayed").size(), 1u);

    // The entries are gone: completing again only logs.
    call("completeNotification", {"n1", true});
    EXPECT_TRUE(logged("no notification completion handler is stored for id n1"));
    EXPECT_EQ(app.eventsNamed("notificationDisplayed").size(), 1u);
}

TEST_F(PushPluginTest, ForegroundNotificationBeforeInitCannotBeCompleted) {
    const std::string foreground = call("setNotificationWillShowInForegroundHandler");
    // A foreground notification is not held for later the way an opening is: init does not deliver
    // it afterwards, and no completion is stored, so the page's later answer finds nothing to
    // complete.
    ASSERT_FALSE(client().receive({{"notificationId", "n1"}}, std::nullopt, true));
    call("init", {"app-1"});
    EXPECT_TRUE(answersFor(foreground).empty());
    call("completeNotification", {"n1", true});
    EXPECT_TRUE(logged("no notification completion handler is stored for id n1"));
    EXPECT_TRUE(app.eventsNamed("notificationDisplayed").empty());
}

TEST_F(PushPluginTest, ArgumentsOfTheWrongTypeAreRefusedByTheClientWithALogLine) {
    call("init", {"app-1"});
    // Each row passes a value of the wrong type, or none at all for setLocationShared. The bridge
    // hands it on and the client refuses it, so the log line names the client's call.
    const struct {
        const char* action;
        Json arguments;
        const char* logPart;
    } cases[] = {
        {"sendTags", {"not a dictionary"}, "sendTags refused"},
        {"addTriggers", {Json::array({1, 2})}, "addTriggers refused"},
        {"removeTriggersForKeys", {"k"}, "removeTriggersForKeys refused"},
        {"disablePush", {"yes"}, "disablePush refused"},
        {"setLogLevel", {"verbose", 0}, "setLogLevel refused"},
        {"pauseInAppMessages", {Json::object()}, "pauseInAppMessages refused"},
        {"setLocationShared", Json::array(), "setLocationShared refused"},
    };
    for (const auto& c : cases) {
        // Clearing per case makes sure a line from an earlier row cannot satisfy this one.
        logs.clear();
        call(c.action, c.arguments);
        EXPECT_TRUE(logged(c.logPart)) << c.action;
    }
    // A call with a failure path answers the failure too.
    const std::string email = call("setEmail", {42});
    auto answers = answersFor(email);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, TSRCommandStatus_ERROR);
    // The work after them goes on.
    call("sendTags", {{{"a", "1"}, {"b", "2"}, {"c", "3"}}});
    // Here the argument list itself is the list of keys, unlike removeTriggersForKeys above, which
    // refused a bare string as its argument. Of the three tags sent, "c" is the one that remains.
    call("deleteTags", {"a", "b"});
    const std::string tags = call("getTags");
    EXPECT_EQ(answersFor(tags).at(0).message, (Json{{"c", "3"}}));
    EXPECT_EQ(clientCalls("deleteTags").at(0)["keys"], Json::array({"a", "b"}));
}

TEST_F(PushPluginTest, PermissionPromptInTheWindowAndObserversRegisteredOnce) {
    call("init", {"app-1"});
    const std::string first = call("addPermissionObserver");
    // The second registration takes over the callback. The first id stays without an answer, and
    // the one permission change goes to the second.
    const std::string second = call("addPermissionObserver");
    const std::string prompt = call("promptForPushNotificationsWithUserResponse", {false});
    auto alerts = app.eventsNamed("alert");
    ASSERT_EQ(alerts.size(), 1u);
    // The button text contains the typographic apostrophe U+2019, so a plain ' would not match.
    EXPECT_EQ(alerts[0]["buttons"], Json::array({"Don\u2019t Allow", "Allow"}));
    EXPECT_FALSE(app.device().tapAlertButton("Allow", std::nullopt));
    platform::runUntilIdle();
    ASSERT_EQ(answersFor(prompt).size(), 1u);
    // The prompt answers with a bare boolean, while the observer receives the states before and
    // after the change.
    EXPECT_EQ(answersFor(prompt)[0].message, true);
    EXPECT_TRUE(answersFor(first).empty());
    auto changes = answersFor(second);
    ASSERT_EQ(changes.size(), 1u);  // one observer registration, one event
    EXPECT_EQ(changes[0].message["from"]["status"], "notDetermined");
    EXPECT_EQ(changes[0].message["to"]["status"], "granted");
    // Answered once: asking again answers at once, without a dialog.
    const std::string again = call("promptForPushNotificationsWithUserResponse", {true});
    EXPECT_EQ(app.eventsNamed("alert").size(), 1u);
    EXPECT_EQ(answersFor(again).at(0).message, true);
    const std::string state = call("getDeviceState");
    EXPECT_EQ(answersFor(state).at(0).message["hasNotificationPermission"], true);
    EXPECT_EQ(answersFor(state).at(0).message["isSubscribed"], true);
}

TEST_F(PushPluginTest, ProvisionalAuthorizationAnswersTheTextTrue) {
    call("init", {"app-1"});
    const std::string id = call("registerForProvisionalAuthorization");
    ASSERT_EQ(answersFor(id).size(), 1u);
    // The value is the text "true" and not a boolean, which sets it apart from the answer of the
    // ordinary prompt; page code that compares strictly depends on it.
    EXPECT_EQ(answersFor(id)[0].message, (Json{{"accepted", "true"}}));
}

TEST_F(PushPluginTest, EmailAndSmsChangesRenameTheSubscribedKey) {
    call("init", {"app-1"});
    const std::string emailObserver = call("addEmailSubscriptionObserver");
    const std::string smsObserver = call("addSMSSubscriptionObserver");
    const std::string email = call("setEmail", {"a@example.org", "secret-hash"});
    // Success with an email is answered with null. The new address reaches the page through the
    // observer.
    EXPECT_EQ(answersFor(email).at(0).message, nullptr);
    auto change = answersFor(emailObserver).at(0).message;
    EXPECT_EQ(change["from"]["isEmailSubscribed"], false);
    EXPECT_EQ(change["to"]["isEmailSubscribed"], true);
    EXPECT_EQ(change["to"]["emailAddress"], "a@example.org");
    // Both states must lose the general key. If it were copied and not moved, the page would see
    // two names for one value.
    EXPECT_FALSE(change["from"].contains("isSubscribed"));
    EXPECT_FALSE(change["to"].contains("isSubscribed"));
    // The hash goes to the service, never to observers or logs.
    for (const auto& e : app.events()) EXPECT_EQ(e.dump().find("secret-hash"), std::string::npos);

    const std::string sms = call("setUnauthenticatedSMSNumber", {"+15550100"});
    EXPECT_EQ(answersFor(sms).at(0).message["sms_number"], "+15550100");
    EXPECT_EQ(answersFor(smsObserver).at(0).message["to"]["isSMSSubscribed"], true);
    // This change comes from the service side, not from a page call. A null number ends the
    // subscription, and the observer's second answer, at index 1, reports it.
    ASSERT_FALSE(client().changeSubscription("sms", {{"smsNumber", nullptr}}));
    platform::runUntilIdle();
    EXPECT_EQ(answersFor(smsObserver).at(1).message["to"]["isSMSSubscribed"], false);
}

TEST_F(PushPluginTest, FailuresAnswerTheErrorDetails) {
    call("init", {"app-1"});
    // Arms a failure for the next call of that name. With null details the page gets a fixed
    // general error, while the failure armed further down carries details, and its "errors" list
    // is passed on.
    client().failNext("postNotification", {nullptr, "offline"});
    const std::string post = call("postNotification", {{{"include_player_ids", {"u1"}}}});
    EXPECT_EQ(answersFor(post).at(0).status, TSRCommandStatus_ERROR);
    EXPECT_EQ(answersFor(post).at(0).message, (Json{{"error", "HTTP no response error"}}));
    client().failNext("postNotification", {{{"returned", {{"errors", {"bad"}}}}}, "bad"});
    const std::string post2 = call("postNotification", {{{"include_player_ids", {"u1"}}}});
    EXPECT_EQ(answersFor(post2).at(0).message, (Json{{"errors", {"bad"}}}));

    client().failNext("setExternalUserId", {{{"error", "conflict"}}, "conflict"});
    call("setLogLevel", {6, 0});
    const std::string ext = call("setExternalUserId", {"user-7"});
    EXPECT_EQ(answersFor(ext).at(0).message, (Json{{"error", "conflict"}}));
    EXPECT_TRUE(logged("Set external user id Failure with error: conflict"));
    // The armed failure was used up by the previous call, so the same request now succeeds.
    const std::string ext2 = call("setExternalUserId", {"user-7"});
    EXPECT_EQ(answersFor(ext2).at(0).message["push"]["success"], true);
    // No hash was passed along with the user id, so the client records the call as
    // unauthenticated.
    EXPECT_EQ(clientCalls("setExternalUserId").back()["authenticated"], false);
}

TEST_F(PushPluginTest, InAppMessagesGoToTheStoredCallbacks) {
    call("init", {"app-1"});
    const std::string click = call("setInAppMessageClickHandler");
    call("setInAppMessageLifecycleHandler");
    const std::string willDisplay = call("setOnWillDisplayInAppMessageHandler");
    // The click leaves out clickUrl, closesMessage and outcomes. The bridge fills them with null
    // or false, so the page always receives the same six keys.
    ASSERT_FALSE(client().inAppMessage("click", nullptr, {{"clickName", "buy"}, {"firstClick", true}, {"tags", {{"t", "1"}}}}));
    ASSERT_FALSE(client().inAppMessage("willDisplay", {{"messageId", "m1"}}, nullptr));
    ASSERT_FALSE(client().inAppMessage("didDisplay", {{"messageId", "m1"}}, nullptr));  // no callback stored
    platform::runUntilIdle();
    const Json expected = {{"clickName", "buy"}, {"clickUrl", nullptr}, {"firstClick", true},
                           {"closesMessage", false}, {"outcomes", nullptr}, {"tags", {{"t", "1"}}}};
    ASSERT_EQ(answersFor(click).size(), 1u);
    EXPECT_EQ(answersFor(click)[0].message, expected);
    // Comparing the dumped texts also catches keys in another order, which an equality check on
    // objects may let through.
    EXPECT_EQ(answersFor(click)[0].message.dump(), expected.dump());  // key order too
    ASSERT_EQ(answersFor(willDisplay).size(), 1u);
    EXPECT_EQ(answersFor(willDisplay)[0].message["messageId"], "m1");
}

TEST_F(PushPluginTest, ConsentAndValueAnswers) {
    call("init", {"app-1"});
    // An absent argument must not be read as true or change the stored setting, so the answer that
    // follows is still false.
    call("setRequiresUserPrivacyConsent");  // no argument: nothing changes
    EXPECT_EQ(answersFor(call("requiresUserPrivacyConsent")).at(0).message, (Json{{"value", false}}));
    call("setRequiresUserPrivacyConsent", {true});
    EXPECT_EQ(answersFor(call("requiresUserPrivacyConsent")).at(0).message, (Json{{"value", true}}));
    EXPECT_EQ(answersFor(call("userProvidedPrivacyConsent")).at(0).message, false);
    // Consent is now required but not given, so the client must hold back the tags and record no
    // sendTags call.
    call("sendTags", {{{"a", "1"}}});
    EXPECT_TRUE(clientCalls("sendTags").empty());
    call("provideUserConsent", {true});
    EXPECT_EQ(answersFor(call("userProvidedPrivacyConsent")).at(0).message, true);
    call("addTriggers", {{{"level", 5}}});
    // A trigger keeps its type: 5 comes back as a number, whereas tag values become text. An
    // unknown key is answered with a null value and not with an error.
    EXPECT_EQ(answersFor(call("getTriggerValueForKey", {"level"})).at(0).message, (Json{{"value", 5}}));
    EXPECT_EQ(answersFor(call("getTriggerValueForKey", {"none"})).at(0).message, (Json{{"value", nullptr}}));
    EXPECT_EQ(answersFor(call("isLocationShared")).at(0).message, (Json{{"value", true}}));
}

TEST(PushRenameStateChangesKey, MovesTheKeyInBothStates) {
    // In the first state the key is renamed and emailAddress stays although it is null; in the
    // second the value true moves to the new name. The two states are handled separately, so
    // neither needs the keys of the other.
    const Json changes = OneSignalPush::renameStateChangesKey({{"isSubscribed", false}, {"emailAddress", nullptr}},
                                                              {{"isSubscribed", true}}, "isSubscribed", "isEmailSubscribed");
    EXPECT_EQ(changes, (Json{{"from", {{"emailAddress", nullptr}, {"isEmailSubscribed", false}}},
                             {"to", {{"isEmailSubscribed", true}}}}));
    // A state without the key keeps its other entries and gets no invented value.
    EXPECT_EQ(OneSignalPush::renameStateChangesKey(Json::object(), Json::object(), "a", "b"),
              (Json{{"from", Json::object()}, {"to", Json::object()}}));
}

}  // namespace
