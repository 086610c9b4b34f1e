// The badge and vibration plug-ins on the simulated device.
#include "services_fixture.h"

namespace {
using platform::AuthorizationStatus;
using tsrtest::ServicesTest;

// The cases fix how the argument becomes a whole number: fractions are cut toward zero (3.7 gives
// 3, -2.9 gives -2), text counts by its leading digits ("7 apples" gives 7, "abc" gives 0), true
// counts as 1, and null or an object as 0.
TEST_F(ServicesTest, BadgeSetTakesTheIntegerValueOfItsArgument) {
    const std::vector<std::pair<Json, double>> cases = {
        {3.7, 3}, {Json(12), 12}, {Json("42"), 42}, {Json("abc"), 0}, {Json("7 apples"), 7},
        {Json(true), 1},  {Json(-2.9), -2},  {Json(), 0},    {Json::object(), 0},
    };
    for (const auto& [argument, expected] : cases) {
        // Json::array makes the argument the one element of the list, also when it is null or an
        // object.
        auto answer = call("Badge", "set", Json::array({argument}));
        EXPECT_EQ(answer.status, TSRCommandStatus_OK) << argument.dump();
        EXPECT_EQ(answer.message, expected) << argument.dump();
        EXPECT_EQ(device->badgeNumber(), static_cast<long>(expected)) << argument.dump();
        EXPECT_EQ(call("Badge", "get").message, expected);
    }
    // The sink keeps events in order, so this looks at the last case of the table, the empty
    // object. A case added after it with another number would change what is expected here.
    EXPECT_EQ(eventsNamed("badge").back(), (Json{{"event", "badge"}, {"number", 0}}));

    // The loop leaves the badge at 0, so it is set to 5 first; otherwise clear would have nothing
    // to change.
    call("Badge", "set", {5});
    auto cleared = call("Badge", "clear");
    EXPECT_EQ(cleared.message, 0);
    EXPECT_EQ(device->badgeNumber(), 0);
}

// Both conditions have to hold: a granted status with badges switched off is refused just as a
// denied or undecided one with badges on.
TEST_F(ServicesTest, BadgeCheckNeedsAuthorisationAndBadgesOn) {
    struct Case {
        AuthorizationStatus status;
        bool badges;
        bool allowed;
    };
    for (const Case& c : {Case{AuthorizationStatus::Granted, true, true}, Case{AuthorizationStatus::Granted, false, false},
                          Case{AuthorizationStatus::Denied, true, false},
                          Case{AuthorizationStatus::NotDetermined, true, false}}) {
        // Status and switch are state shared by the whole process. The fixture resets both before
        // and after each test, so nothing has to be undone here.
        platform::Authorization::authorize("notifications", c.status);
        platform::NotificationSettings::setBadgesEnabled(c.badges);
        auto answer = call("Badge", "check");
        EXPECT_EQ(answer.status, TSRCommandStatus_OK);
        EXPECT_EQ(answer.message, c.allowed) << platform::Authorization::nameOfStatus(c.status) << " " << c.badges;
    }
}

TEST_F(ServicesTest, BadgeRequestIsAnsweredAsTheUserDoes) {
    EXPECT_EQ(call("Badge", "request").message, true);  // not asked before: granted
    EXPECT_EQ(platform::Authorization::status("notifications"), AuthorizationStatus::Granted);
    EXPECT_EQ(call("Badge", "check").message, true);
    // A denial written over the earlier grant: the request now answers false and does not grant
    // again.
    platform::Authorization::authorize("notifications", AuthorizationStatus::Denied);
    EXPECT_EQ(call("Badge", "request").message, false);
}

TEST_F(ServicesTest, BadgeOptionsAreKeptInTheUserDefaults) {
    EXPECT_EQ(call("Badge", "load").message, nullptr);
    const Json options = {{"autoClear", true}, {"indicator", "badge"}};
    // The -1 is the status of the default answer that call returns when the callback got none.
    EXPECT_EQ(call("Badge", "save", {options}).status, -1);  // no answer
    EXPECT_EQ(call("Badge", "load").message, options);
    // Read straight from the user defaults, so that key and stored form are checked without
    // relying on load.
    EXPECT_EQ(platform::UserDefaults::standard().objectForKey("APPBadgeConfigKey"), options);

    // Something that is not an options object leaves the stored ones alone.
    call("Badge", "save", {"oops"});
    EXPECT_EQ(call("Badge", "load").message, options);
    EXPECT_TRUE(log.contains("badge options must be an object"));

    // Null is treated differently from other values that are not objects: "oops" left the options
    // in place, null removes them.
    call("Badge", "save", Json::array({nullptr}));
    EXPECT_EQ(call("Badge", "load").message, nullptr);
}

TEST_F(ServicesTest, VibrateIsAnEventWithoutAnswer) {
    auto answer = call("Vibration", "vibrate", {2000});
    EXPECT_EQ(answer.status, -1);
    // Exactly one event for one call, whatever the answer side does.
    EXPECT_EQ(eventsNamed("vibrate").size(), 1u);
}

}  // namespace
