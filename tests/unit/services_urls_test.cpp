// Phone calls, the availability of other applications and the store page on the simulated device,
// whose installed URL schemes decide what can be opened.
#include "CFCallNumber.h"
#include "services_fixture.h"

namespace {
using tsrtest::ServicesTest;

// One entry per event, in order. An event without a "url" adds an empty text instead of being
// skipped, so it still shows up as a mismatch in the list comparisons.
std::vector<std::string> opened(const std::vector<Json>& events) {
    std::vector<std::string> urls;
    for (const auto& e : events) urls.push_back(e.value("url", ""));
    return urls;
}

TEST_F(ServicesTest, CallNumberEscapesAndPrefixesTheNumber) {
    struct Case {
        Json number;
        std::string url;
    };
    // A text already starting with "tel:" gets no second prefix, and the "+" stays as it is. In
    // "12#34?x" the "#" and "?" must be escaped, since unescaped they would start a fragment and a
    // query and cut the number short: the result is "tel:12%2334%3Fx". The last case is a JSON
    // number, which is dialled like its text.
    for (const Case& c : {Case{"+49 30 1234", "tel:+49%2030%201234"}, Case{"tel:555", "tel:555"},
                          Case{"\"\"'\"", "tel:%22%22'%22"}, Case{"12#34?x", "tel:12%2334%3Fx"},
                          Case{5551234, "tel:5551234"}}) {
        // Each case compares the full list of opened URLs, so the events of the case before must
        // be gone.
        events.clear();
        auto answer = call("CFCallNumber", "callNumber", {c.number, true});
        EXPECT_EQ(answer.status, TSRCommandStatus_OK) << c.number.dump();
        EXPECT_EQ(answer.message, nullptr);
        EXPECT_EQ(opened(eventsNamed("openExternal")), std::vector<std::string>{c.url}) << c.number.dump();
    }
}

TEST_F(ServicesTest, CallNumberRefusals) {
    // An empty or missing number is not a call: nothing is opened.
    for (const Json& number : {Json(""), Json(), Json::object()}) {
        auto answer = call("CFCallNumber", "callNumber", Json::array({number}));
        EXPECT_EQ(answer.status, TSRCommandStatus_ERROR);
        EXPECT_EQ(answer.message, "CouldNotCallPhoneNumber");
    }
    // Events are not cleared in the loop, so this one check covers all three refusals.
    EXPECT_TRUE(eventsNamed("openExternal").empty());

    EXPECT_EQ(call("CFCallNumber", "isCallSupported").message, true);
    // With the tel scheme removed, the support query turns false and even a proper number is
    // refused, with a message different from that of an empty number.
    ASSERT_FALSE(device->installApp("tel", false));
    EXPECT_EQ(call("CFCallNumber", "isCallSupported").message, false);
    auto answer = call("CFCallNumber", "callNumber", {"123"});
    EXPECT_EQ(answer.status, TSRCommandStatus_ERROR);
    EXPECT_EQ(answer.message, "NoFeatureCallSupported");
    EXPECT_TRUE(eventsNamed("openExternal").empty());
}

TEST_F(ServicesTest, AppAvailabilityAsksTheInstalledSchemes) {
    // installApp gives a value only when it refuses, so a false result means the change was made.
    ASSERT_FALSE(device->installApp("fb", true));
    EXPECT_TRUE(device->installApp("my app", true));  // not a scheme
    struct Case {
        Json text;
        bool available;
    };
    // The scheme is compared without regard to case and needs its colon: "fb:" is enough, while
    // "fb" alone names no scheme. An empty or null text is answered as unavailable.
    for (const Case& c : {Case{"fb://", true}, Case{"FB://profile", true}, Case{"fb:", true}, Case{"twitter://", false},
                          Case{"fb", false}, Case{"my app://", false}, Case{"", false}, Case{Json(), false}}) {
        auto answer = call("AppAvailability", "checkAvailability", Json::array({c.text}));
        EXPECT_EQ(answer.status, c.available ? TSRCommandStatus_OK : TSRCommandStatus_ERROR) << c.text.dump();
        EXPECT_EQ(answer.message, c.available) << c.text.dump();
    }
    ASSERT_FALSE(device->installApp("fb", false));
    EXPECT_EQ(call("AppAvailability", "checkAvailability", {"fb://"}).message, false);
    EXPECT_TRUE(eventsNamed("openExternal").empty());
}

TEST_F(ServicesTest, MarketOpensTheStorePage) {
    auto answer = call("Market", "open", {"id284882215"});
    EXPECT_EQ(answer.status, TSRCommandStatus_OK);
    EXPECT_EQ(answer.message, nullptr);
    // An id cannot reach past its own path segment.
    call("Market", "open", {"1/../x?y#z"});
    // The slashes become %2F, so the ".." between them stays plain text within one segment:
    // "1/../x?y#z" ends as "1%2F..%2Fx%3Fy%23z".
    EXPECT_EQ(opened(eventsNamed("openExternal")),
              (std::vector<std::string>{"itms-apps://apps.apple.com/app/id284882215",
                                        "itms-apps://apps.apple.com/app/1%2F..%2Fx%3Fy%23z"}));
    // A missing argument and an explicit null are refused with the same text.
    for (const Json& arguments : {Json::array(), Json::array({nullptr})}) {
        auto refused = call("Market", "open", arguments);
        EXPECT_EQ(refused.status, TSRCommandStatus_ERROR);
        EXPECT_EQ(refused.message, "Invalid application id: null was found");
    }
    // Still the two pages opened above: the refused calls added none.
    EXPECT_EQ(eventsNamed("openExternal").size(), 2u);
}

}  // namespace
