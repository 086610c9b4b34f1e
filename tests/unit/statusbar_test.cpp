// The status bar on the simulated device: the web view's frame for each overlay, bar height,
// safe area and system version; colours; hiding and showing with their events; taps.
#include <gtest/gtest.h>

#include "TSRStatusBar.h"
#include "device_screen_fixture.h"
#include "platform/ColorText.h"
#include "platform/StatusBar.h"

namespace {

using platform::Color;
using tsrtest::DeviceScreenTest;

// The rows show a text read as one hex number whose low 24 bits hold red, green and blue, a byte
// each. #00ff80 gives 0, 255 and 128, so blue is 128 / 255; #F00 is 0x000F00, which puts 15 in
// green.
TEST(ColorText, ReadsHexDigitsFromTheSecondCharacter) {
    struct Case {
        const char* text;
        Color color;
    } cases[] = {
        {"#FF0000", {1, 0, 0, 1}},
        {"#80FF0000", {1, 0, 0, 1}},           // the alpha byte is ignored
        {"#00ff80", {0, 1, 128 / 255.0, 1}},
        {"#F00", {0, 15 / 255.0, 0, 1}},       // three digits are just a small number
        {"", {0, 0, 0, 1}},
        {"#", {0, 0, 0, 1}},
        {"#zzzzzz", {0, 0, 0, 1}},
        {"#12xyz", {0, 0, 18 / 255.0, 1}},     // digits up to the first that is not one
        {"#123456789", {1, 1, 1, 1}},          // too large: all ones
        {"X0000FF", {0, 0, 1, 1}},             // the first character is skipped whatever it is
    };
    for (const auto& c : cases) {
        Color got = platform::colorFromHexText(c.text);
        // Components are fractions of 255, so they are compared within a small tolerance rather
        // than exactly.
        EXPECT_NEAR(got.red, c.color.red, 1e-9) << c.text;
        EXPECT_NEAR(got.green, c.color.green, 1e-9) << c.text;
        EXPECT_NEAR(got.blue, c.color.blue, 1e-9) << c.text;
        // Alpha is the same exact 1 in all rows, even the one with eight digits, so it needs no
        // tolerance.
        EXPECT_EQ(got.alpha, 1) << c.text;
    }
}

// Fixture for one screen geometry per launch. It keeps the plug-in in bar, so tests can read its
// strip, colour and tap detector directly while send drives it the way the page does.
class StatusBarTest : public DeviceScreenTest {
protected:
    // The screen is fixed at 390 by 800, so the web view heights expected below are 800 less the
    // bar: a 20 point bar without overlay gives 780.
    void launchWith(double barHeight, double safeTop, const std::string& version = "17.0",
                    const std::map<std::string, std::string>& preferences = {}) {
        // This is a copy, since auto drops a reference, so the device sees no change until
        // setProfile. That has to come before launch for the app to start with these measures.
        auto profile = app.device().profile();
        profile.screen = {390, 800};
        profile.statusBarHeight = barHeight;
        profile.safeArea.top = safeTop;
        profile.systemVersion = version;
        app.device().setProfile(profile);
        launch(preferences);
        bar = plugin<TSRStatusBar>("StatusBar");
        ASSERT_TRUE(bar);
    }
    platform::Rect webFrame() { return app.webView()->frame(); }
    std::shared_ptr<TSRStatusBar> bar;
};

// Without overlay, y is simply the bar's height: 20 gives 20 and 47 gives 47. With overlay the
// page starts at 0, except where a tall bar stands over a safe area: 40 over 20 and 44 over 40
// both give 20. The 44 over 0 row shows that height alone does not move the page.
TEST_F(StatusBarTest, WebViewFrameForOverlayBarHeightSafeAreaAndVersion) {
    struct Case {
        bool overlays;
        double barHeight, safeTop;
        const char* version;
        double y;
    } cases[] = {
        {true, 20, 20, "17.0", 0},  {true, 40, 20, "17.0", 20}, {true, 44, 40, "17.0", 20},
        {true, 44, 0, "17.0", 0},   {true, 20, 47, "17.0", 0},  {true, 47, 47, "17.0", 0},
        {false, 20, 20, "17.0", 20}, {false, 47, 47, "17.0", 47}, {true, 40, 20, "10.3", 20},
        {true, 10, 0, "10.3", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.overlays << " " << c.barHeight << " " << c.safeTop << " " << c.version);
        // Each row replaces all the profile fields the frame is tested against, so nothing carries
        // over from the row before.
        auto profile = app.device().profile();
        profile.screen = {390, 800};
        profile.statusBarHeight = c.barHeight;
        profile.safeArea.top = c.safeTop;
        profile.systemVersion = c.version;
        app.device().setProfile(profile);
        // Only the first row launches. Later rows change the profile under the running app, which
        // also shows that the frame follows new measures without a restart.
        if (!bar) {
            launch();
            bar = plugin<TSRStatusBar>("StatusBar");
            ASSERT_TRUE(bar);
        }
        bar->setStatusBarOverlaysWebView(c.overlays);
        // The overlay value repeats from row to row, so the resize is asked for outright and the
        // check does not depend on the setter acting on an unchanged value.
        bar->resizeWebView();
        EXPECT_EQ(webFrame().y, c.y);
        // The bottom edge stays at the bottom of the screen: what y gains, the height loses.
        EXPECT_EQ(webFrame().height, 800 - c.y);
        EXPECT_EQ(webFrame().width, 390);
    }
}

TEST_F(StatusBarTest, HideAndShowSendVisibilityAndKeepTheFrameAndStripInStep) {
    launchWith(20, 0);
    // SB1 becomes the callback on which later visibility and tap events arrive, so _ready has to
    // come before hide and show for them to be reported.
    send("SB1", "StatusBar", "_ready");
    // The strip belongs to the mode without overlay, so the overlay goes off before the strip is
    // examined.
    send("SB2", "StatusBar", "overlaysWebView", Json::array({false}));
    send("SB3", "StatusBar", "backgroundColorByHexString", Json::array({"#FF0000"}));
    EXPECT_EQ(webFrame(), (platform::Rect{0, 20, 390, 780}));
    // Holding the shared pointer keeps the strip alive once hide takes it off the screen, so its
    // missing superview can still be checked.
    auto strip = bar->statusBarBackgroundView();
    ASSERT_TRUE(strip->superview());
    EXPECT_EQ(strip->backgroundColor(), (Color{1, 0, 0, 1}));
    EXPECT_EQ(strip->frame(), (platform::Rect{0, 0, 390, 20}));

    app.clearEvents();
    send("SB4", "StatusBar", "hide");
    EXPECT_EQ(webFrame(), (platform::Rect{0, 0, 390, 800}));
    EXPECT_FALSE(strip->superview());
    auto last = app.eventsNamed("statusBar").back();
    EXPECT_EQ(last["visible"], false);
    // A hidden bar counts as zero height, which is why the page moves up to 0 and fills all 800
    // points even though overlay is still off.
    EXPECT_EQ(last["frame"]["height"], 0);
    EXPECT_EQ(last["webViewFrame"]["y"], 0);
    // The event reports the strip as it is on screen: null while it is detached, although the
    // colour is remembered and comes back with show.
    EXPECT_EQ(last["stripColor"], nullptr);

    send("SB5", "StatusBar", "hide");  // already hidden: nothing
    send("SB6", "StatusBar", "show");
    EXPECT_EQ(webFrame(), (platform::Rect{0, 20, 390, 780}));
    EXPECT_TRUE(bar->statusBarBackgroundView()->superview());
    last = app.eventsNamed("statusBar").back();
    EXPECT_EQ(last["visible"], true);
    EXPECT_EQ(last["overlays"], false);
    EXPECT_EQ(last["stripColor"], "#FF0000");
    EXPECT_EQ(last["webViewFrame"], (Json{{"x", 0}, {"y", 20}, {"width", 390}, {"height", 780}}));

    auto events = callbacks("SB1");  // since the events were cleared before hide
    // One hide and one show make two events; the repeated hide adds none. The message is the new
    // visibility, false and then true.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].message, false);
    EXPECT_EQ(events[1].message, true);
    // Keep must be 1 so that the page's callback stays registered for the next event instead of
    // being used up by the first.
    for (const auto& e : events) EXPECT_EQ(e.keep, 1);
    EXPECT_TRUE(callbacks("SB4").empty()) << "actions other than _ready answer nothing";

    // With the overlay on, show brings no strip back.
    send("SB7", "StatusBar", "overlaysWebView", Json::array({"yes"}));  // not a number: true
    send("SB8", "StatusBar", "hide");
    send("SB9", "StatusBar", "show");
    EXPECT_FALSE(bar->statusBarBackgroundView()->superview());
    EXPECT_EQ(webFrame().y, 0);
}

// Two colours are at play: the stored hex colour, set by the preference or by a hex string, and
// the colour the strip shows, which a name can change on its own.
TEST_F(StatusBarTest, HexColoursNeedAHashAndSevenCharactersNamesKeepTheHexColour) {
    // The preference has eight digits and is accepted, its leading 80 ignored, giving plain red.
    // Overlay is off from the start, so the strip is up without an overlaysWebView call.
    launchWith(20, 0, "17.0", {{"StatusBarBackgroundColor", "#80FF0000"}, {"StatusBarOverlaysWebView", "false"}});
    send("SB1", "StatusBar", "_ready");
    EXPECT_EQ(bar->statusBarBackgroundColor(), (Color{1, 0, 0, 1}));
    auto strip = bar->statusBarBackgroundView();
    ASSERT_TRUE(strip->superview());
    // In turn: no hash, four characters, empty, six characters. Each must be ignored and leave the
    // strip red, although the parser itself would turn them into some colour.
    for (Json bad : {Json("00FF00"), Json("#0F0"), Json(""), Json("#12345")}) {
        send("SB2", "StatusBar", "backgroundColorByHexString", Json::array({bad}));
        EXPECT_EQ(strip->backgroundColor(), (Color{1, 0, 0, 1})) << bad;
    }
    send("SB3", "StatusBar", "backgroundColorByHexString", Json::array({42}));  // not a string: #000000
    EXPECT_EQ(strip->backgroundColor(), Color::black());
    send("SB4", "StatusBar", "backgroundColorByName", Json::array({"blue"}));
    EXPECT_EQ(strip->backgroundColor(), (Color{0, 0, 1, 1}));
    // An unknown name changes nothing, so the blue set just before stays.
    send("SB5", "StatusBar", "backgroundColorByName", Json::array({"notAColour"}));
    EXPECT_EQ(strip->backgroundColor(), (Color{0, 0, 1, 1}));
    // The stored colour is still the black left by the number 42, while the strip shows blue.
    EXPECT_EQ(bar->statusBarBackgroundColor(), Color::black()) << "names do not change the hex colour";
}

// Style names are matched without regard to case: the preference is all lower case, while events
// report lightContent.
TEST_F(StatusBarTest, StylesAndTheirNames) {
    launchWith(20, 0, "17.0", {{"StatusBarStyle", "lightcontent"}});
    auto& device = app.device().statusBar();
    EXPECT_EQ(device.style(), platform::StatusBar::kStyleLightContent);
    // Going back to the default first makes the next step visible, as the bar already started with
    // light content.
    send("SB1", "StatusBar", "styleDefault");
    EXPECT_EQ(device.style(), platform::StatusBar::kStyleDefault);
    // Black opaque has no look of its own here: it ends as light content, and the event names it
    // so.
    send("SB2", "StatusBar", "styleBlackOpaque");
    EXPECT_EQ(device.style(), platform::StatusBar::kStyleLightContent);
    EXPECT_EQ(app.eventsNamed("statusBar").back()["style"], "lightContent");
    bar->setStatusBarStyle("purple");
    EXPECT_EQ(device.style(), platform::StatusBar::kStyleLightContent);
}

// The tap reaches the page as an event on the _ready callback, and by default the page's own
// scroll position is left alone.
TEST_F(StatusBarTest, ATapSendsTheTapEventAndScrollsNothing) {
    launchWith(20, 0);
    send("SB1", "StatusBar", "_ready");
    auto scroll = app.webView()->scrollView();
    // A starting offset other than 0 is needed, or a scroll to the top would go unnoticed.
    scroll->setContentOffset({0, 300});
    app.device().statusBar().tap();
    // Lets work queued by the tap run before the callbacks are counted.
    platform::runUntilIdle();
    auto events = callbacks("SB1");
    // SB1 had already been answered once before the tap, so the tap is the second entry.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].message, (Json{{"type", "tap"}}));
    EXPECT_EQ(scroll->contentOffset().y, 300);
    EXPECT_EQ(bar->tapDetector()->contentOffset().y, 800) << "the detector stays where it is";

    // A reset drops the callback given by _ready, so the second tap must leave the count at 2.
    app.viewController()->getCommandInstance("StatusBar")->onReset();
    app.device().statusBar().tap();
    platform::runUntilIdle();
    EXPECT_EQ(callbacks("SB1").size(), 2u) << "no events after a reset until the next _ready";
}

// The preference adds scrolling to the event and does not replace it: the page still hears of the
// tap, and its offset goes from 300 to 0.
TEST_F(StatusBarTest, WithDefaultScrollToTopTheTapAlsoScrollsThePage) {
    launchWith(20, 0, "17.0", {{"StatusBarDefaultScrollToTop", "true"}});
    send("SB1", "StatusBar", "_ready");
    auto scroll = app.webView()->scrollView();
    scroll->setContentOffset({0, 300});
    app.device().statusBar().tap();
    platform::runUntilIdle();
    EXPECT_EQ(callbacks("SB1").back().message, (Json{{"type", "tap"}}));
    EXPECT_EQ(scroll->contentOffset().y, 0);
}

// With the key set to false, hiding acts on the application's bar. The view controller's own
// hidden flag must stay unset, not merely false.
TEST_F(StatusBarTest, WithoutViewControllerBasedAppearanceTheBarIsSetForTheApplication) {
    // Written before the launch, so the app starts with the key in place.
    app.writeInfo("<key>UIViewControllerBasedStatusBarAppearance</key><false/>");
    launchWith(20, 0);
    send("SB1", "StatusBar", "hide");
    EXPECT_TRUE(app.device().statusBar().isHidden());
    EXPECT_FALSE(app.viewController()->sb_hideStatusBar.has_value());
    send("SB2", "StatusBar", "show");
    EXPECT_FALSE(app.device().statusBar().isHidden());
}

}  // namespace
