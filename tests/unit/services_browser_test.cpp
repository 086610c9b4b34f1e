// The in-app browser plug-in on the simulated device: options, refusals, and the events of a
// browser shown, loaded and closed by the user or hidden by the app.
#include "SafariViewController.h"
#include "services_fixture.h"
#include "platform/ColorText.h"

namespace {
using tsrtest::ServicesTest;

// Takes the "event" field of each answer in the order the answers came. An answer without that
// field gives null, so the result is as long as the input; a message that is not an object makes
// value() throw.
std::vector<Json> eventsOf(const std::vector<tsrtest::ServiceAnswer>& answers) {
    std::vector<Json> out;
    for (const auto& a : answers) out.push_back(a.message.value("event", Json()));
    return out;
}

TEST_F(ServicesTest, BrowserRefusesWhatIsNotAWebPage) {
    struct Case {
        Json options;
        std::string error;
    };
    for (const Case& c : {Case{Json::object(), "url can't be empty"}, Case{{{"url", nullptr}}, "url can't be empty"},
                          Case{{{"url", 5}}, "url can't be empty"}, Case{"not options", "url can't be empty"},
                          Case{{{"url", "ftp://x"}}, "url must start with http or https"},
                          Case{{{"url", "javascript:alert(1)"}}, "url must start with http or https"},
                          Case{{{"url", "http://exa mple.com/"}}, "bad url"}, Case{{{"url", "http//x"}}, "bad url"},
                          Case{{{"url", "httpx://x"}}, "bad url"}}) {
        auto answer = call("SafariViewController", "show", Json::array({c.options}));
        EXPECT_EQ(answer.status, TSRCommandStatus_ERROR) << c.options.dump();
        EXPECT_EQ(answer.message, c.error) << c.options.dump();
    }
    // Checked once after the loop: none of the refused calls reached the device.
    EXPECT_TRUE(eventsNamed("browser").empty());
}

// One show callback is answered several times over the life of the browser, so the test keeps its
// id from run and reads the whole list again after each step.
TEST_F(ServicesTest, BrowserOpensLoadsAndIsClosedByTheUser) {
    EXPECT_EQ(call("SafariViewController", "isAvailable").message, true);
    // The scheme is matched without regard to case, and the address is passed on as written, not
    // in lower case.
    const std::string id = run("SafariViewController", "show", {{{"url", "HTTPS://example.com/a"}}});
    auto browser = eventsNamed("browser");
    // An assertion that ends the test, because the lines below index both events.
    ASSERT_EQ(browser.size(), 2u);
    EXPECT_EQ(browser[0]["action"], "opened");
    EXPECT_EQ(browser[0]["url"], "HTTPS://example.com/a");
    // Without "animated" there is no animation, and the transition is not used.
    EXPECT_EQ(browser[0]["animated"], false);
    EXPECT_EQ(browser[0]["transition"], nullptr);
    EXPECT_EQ(browser[1]["action"], "loaded");
    EXPECT_EQ(eventsOf(answersFor(id)), (std::vector<Json>{"opened", "loaded"}));
    // The keep flag holds the callback open for later answers. It has to stay set until "closed",
    // whose answer is the last and clears it.
    EXPECT_TRUE(answersFor(id).back().keep);

    // offerTap tells whether something on the screen took the tap. The browser has no Cancel
    // button, so this one is left over and changes nothing.
    EXPECT_FALSE(device->offerTap({{"op", "tap"}, {"button", "Cancel"}}));
    EXPECT_TRUE(device->offerTap({{"op", "tap"}, {"button", "Done"}}));
    // A tap does not go through run, so pending work has to be finished here before the answers
    // are read.
    platform::runUntilIdle();
    EXPECT_EQ(eventsOf(answersFor(id)), (std::vector<Json>{"opened", "loaded", "closed"}));
    EXPECT_FALSE(answersFor(id).back().keep);
    EXPECT_EQ(eventsNamed("browser").back()["action"], "closed");
    // Gone: a second tap is not its own, and a hide answers without another event.
    EXPECT_FALSE(device->offerTap({{"op", "tap"}, {"button", "Done"}}));
    EXPECT_EQ(call("SafariViewController", "hide").status, TSRCommandStatus_OK);
    EXPECT_EQ(answersFor(id).size(), 3u);
}

// The app closing the browser differs from the user closing it: hide gets its own answer, the show
// callback stays at "opened" and "loaded", and only the device event records the closing, with
// "by" set to "app".
TEST_F(ServicesTest, HiddenBrowserThenHideSendsNoClosed) {
    // The number 1 switches hidden on. The page is loaded all the same, it is just not shown.
    const std::string id = run("SafariViewController", "show", {{{"url", "http://example.com/"}, {"hidden", 1}}});
    EXPECT_EQ(eventsNamed("browser").front()["hidden"], true);
    EXPECT_FALSE(device->offerTap({{"op", "tap"}, {"button", "Done"}}));  // nothing to press
    auto hidden = call("SafariViewController", "hide");
    EXPECT_EQ(hidden.status, TSRCommandStatus_OK);
    EXPECT_EQ(hidden.message, nullptr);
    EXPECT_EQ(eventsOf(answersFor(id)), (std::vector<Json>{"opened", "loaded"}));
    auto last = eventsNamed("browser").back();
    EXPECT_EQ(last["action"], "closed");
    EXPECT_EQ(last["by"], "app");
}

TEST_F(ServicesTest, BrowserOptionsAndColours) {
    using platform::Color;
    // Adds a valid address so that parsing succeeds. The result is either options or an error, and
    // std::get throws if it holds the error. The second argument is the system version, which
    // decides where the tint goes.
    auto options = [](Json o) {
        o["url"] = "https://example.com";
        auto parsed = SafariViewController::optionsFromArgument(o, "17.0");
        return std::get<platform::BrowserOptions>(parsed);
    };
    const Color red{1, 0, 0, 1}, blue{0, 0, 1, 1}, green{0, 1, 0, 1};
    auto o = options({{"tintColor", "#FF0000"}});
    EXPECT_EQ(o.controlTintColor, red);  // the tint serves the controls when nothing else is given
    EXPECT_FALSE(o.barTintColor);
    // Hex digits are accepted in lower case as well.
    o = options({{"controlTintColor", "#0000ff"}, {"barColor", "#00FF00"}});
    EXPECT_EQ(o.controlTintColor, blue);  // the tint is taken from the control tint
    EXPECT_EQ(o.barTintColor, green);
    o = options({{"barColor", "#00FF00"}});
    EXPECT_FALSE(o.barTintColor);  // no tint at all: no colours
    // With both tints given, the control tint wins for the controls.
    o = options({{"tintColor", "#FF0000"}, {"controlTintColor", "#0000FF"}, {"barColor", "#00FF00"}});
    EXPECT_EQ(o.controlTintColor, blue);
    EXPECT_EQ(o.barTintColor, green);
    // The bar colour still comes out green without a leading "#". Compared with the first case,
    // adding a bar colour leaves the controls without the red tint they got from tintColor alone.
    o = options({{"tintColor", "#FF0000"}, {"barColor", "x00FF00"}});
    EXPECT_FALSE(o.controlTintColor);  // left open: the control tint comes from an absent text
    EXPECT_EQ(o.barTintColor, green);
    // For version 9.3 the tint goes to the view, and the control tint stays empty.
    auto old = std::get<platform::BrowserOptions>(
        SafariViewController::optionsFromArgument({{"url", "http://a.b"}, {"tintColor", "#0000FF"}}, "9.3"));
    EXPECT_EQ(old.viewTintColor, blue);
    EXPECT_FALSE(old.controlTintColor);
    // With seven digits the last six count: 1234567 gives 23, 45 and 67, and the leading 1 is
    // dropped.
    EXPECT_EQ(platform::colorFromHexText("#1234567"), (Color{0x23 / 255.0, 0x45 / 255.0, 0x67 / 255.0, 1}));

    // Numbers such as 1 count as true for these switches, but text does not: "yes" leaves hidden
    // off, and below "true" leaves animated off.
    o = options({{"animated", true}, {"transition", "curl"}, {"enterReaderModeIfAvailable", 1}, {"hidden", "yes"}});
    EXPECT_TRUE(o.animated);
    EXPECT_EQ(o.transition, "curl");
    EXPECT_TRUE(o.readerMode);
    EXPECT_FALSE(o.hidden);
    // An unknown transition name falls back to coverVertical.
    EXPECT_EQ(options({{"animated", 1}, {"transition", "spin"}}).transition, "coverVertical");
    EXPECT_FALSE(options({{"animated", "true"}, {"transition", "fade"}}).animated);
}

}  // namespace
