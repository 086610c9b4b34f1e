// The keyboard's scripts and settings, and toasts (durations, positions, geometry, fade, timer
// and events) on the simulated device.
#include <gtest/gtest.h>

#include <cmath>

#include "NimbraKeyboard.h"
#include "Toast.h"
#include "ToastView+Toast.h"
#include "device_screen_fixture.h"
#include "platform/Keyboard.h"

namespace {

using tsrtest::DeviceScreenTest;

// The keyboard's scripts as the plug-in wrote them (the command delegate wraps each in the
// bridge's evaluate-and-fetch call).
std::vector<std::string> keyboardScripts(const std::vector<std::string>& scripts) {
    // The head is looked for from the front and the tail from the back, so the cut is as wide as
    // it can be: the same closing text inside the plug-in's own script would not end it early.
    const std::string head = "nativeEvalAndFetch(function(){", tail = "})}catch(";
    std::vector<std::string> out;
    for (const auto& s : scripts) {
        // The match is case-sensitive. It is the lower-case event names such as
        // 'native.keyboardshow' that pick a script out, not the "Keyboard" in
        // tessaro.plugins.Keyboard.
        if (s.find("keyboard") == std::string::npos) continue;
        auto from = s.find(head);
        auto to = s.rfind(tail);
        // A script without both markers is kept whole, so a changed wrapper shows up as a mismatch
        // in the comparison and not as a script that silently went missing.
        out.push_back(from == std::string::npos || to == std::string::npos
                          ? s
                          : s.substr(from + head.size(), to - from - head.size()));
    }
    return out;
}

TEST_F(DeviceScreenTest, KeyboardShowAndHideRunTheExactScriptsInOrder) {
    launch();
    ASSERT_TRUE(plugin<NimbraKeyboard>("Keyboard"));
    // Forgets what launching produced, so that the comparison below covers just the four calls
    // that follow.
    app.clearEvents();
    auto& keyboard = app.device().keyboard();
    keyboard.show(291.5);
    keyboard.show(291.5);  // already up with that height: nothing new
    keyboard.hide();
    // A height of zero still counts as showing: it sends the same pair of events as any other
    // height, after the hide has reset the state.
    keyboard.show(0);
    platform::runUntilIdle();
    // The list is compared whole, order included. Three changes of state give two scripts each, so
    // six entries also prove that the repeated show(291.5) added none.
    EXPECT_EQ(keyboardScripts(app.evaluatedScripts()),
              (std::vector<std::string>{
                  "tessaro.plugins.Keyboard.isVisible = true; tessaro.fireWindowEvent('native.keyboardshow', { "
                  "'keyboardHeight': 291.5 }); ",
                  "tessaro.fireWindowEvent('native.showkeyboard', { 'keyboardHeight': 291.5 }); ",
                  "tessaro.plugins.Keyboard.isVisible = false; tessaro.fireWindowEvent('native.keyboardhide'); ",
                  "tessaro.fireWindowEvent('native.hidekeyboard'); ",
                  "tessaro.plugins.Keyboard.isVisible = true; tessaro.fireWindowEvent('native.keyboardshow', { "
                  "'keyboardHeight': 0 }); ",
                  "tessaro.fireWindowEvent('native.showkeyboard', { 'keyboardHeight': 0 }); ",
              }));
    // A whole height is written without a decimal point, so 20.0 becomes "20", while 336.25 keeps
    // its fraction.
    EXPECT_EQ(NimbraKeyboard::formatHeight(20.0), "20");
    EXPECT_EQ(NimbraKeyboard::formatHeight(336.25), "336.25");
}

TEST_F(DeviceScreenTest, KeyboardSettingsTakeBooleansAndIgnoreMissingOnes) {
    launch();
    auto keyboard = plugin<NimbraKeyboard>("Keyboard");
    auto& device = app.device().keyboard();
    // The accessory bar is hidden before any command is sent, and the standard height is then the
    // bare keyboard height of the profile.
    EXPECT_TRUE(keyboard->hidesKeyboardAccessoryBar());
    EXPECT_TRUE(device.accessoryBarHidden());
    EXPECT_EQ(device.standardHeight(), app.device().profile().keyboardHeight);
    // Neither an empty argument list nor a null may count as false: the bar stays hidden until K3
    // sends a real boolean.
    send("K1", "Keyboard", "hideKeyboardAccessoryBar", Json::array());
    send("K2", "Keyboard", "hideKeyboardAccessoryBar", Json::array({nullptr}));
    EXPECT_TRUE(device.accessoryBarHidden());
    send("K3", "Keyboard", "hideKeyboardAccessoryBar", Json::array({false}));
    EXPECT_FALSE(device.accessoryBarHidden());
    // Once the bar shows, its height is added on top of the keyboard's own.
    EXPECT_EQ(device.standardHeight(),
              app.device().profile().keyboardHeight + app.device().profile().keyboardAccessoryBarHeight);

    auto scroll = app.webView()->scrollView();
    send("K4", "Keyboard", "disableScroll", Json::array({true}));
    // Scrolling is disabled twice but enabled once, at K6. The setting is therefore a plain switch
    // and must not count its calls.
    send("K5", "Keyboard", "disableScroll", Json::array({true}));
    EXPECT_FALSE(scroll->scrollEnabled);
    // No turn of the loop lies between this move and the check, so the offset has to be reset
    // while it is being set.
    scroll->setContentOffset({0, 120});
    EXPECT_EQ(scroll->contentOffset(), (platform::ScrollView::Offset{0, 0})) << "put back after every scroll";
    send("K6", "Keyboard", "disableScroll", Json::array({false}));
    EXPECT_TRUE(scroll->scrollEnabled);
    scroll->setContentOffset({0, 120});
    EXPECT_EQ(scroll->contentOffset().y, 120);

    // The keyboard is brought up first; otherwise the check after close would pass without close
    // doing anything.
    device.show(300);
    tsrtest::LogCapture log;
    send("K7", "Keyboard", "close");
    EXPECT_FALSE(device.isVisible());
    send("K8", "Keyboard", "show");
    EXPECT_TRUE(log.hasLine("Showing keyboard not supported in iOS due to platform limitations."));
    // These commands leave no answer under their ids, and that includes show, which is refused
    // with just a log line.
    for (const char* id : {"K1", "K3", "K7", "K8"}) EXPECT_TRUE(callbacks(id).empty()) << id;
}

// The words for short and long are matched whatever their case. Other text is read as a leading
// number: " 250ms" skips the space, stops at the letters and gives 250, while "abc" and "" have no
// digits and give 0. Null also gives 0, a JSON number is taken as it stands, and a negative value
// is passed on unclamped.
TEST(Toast, Durations) {
    struct Case {
        Json duration;
        long ms;
    } cases[] = {{"short", 2000}, {"LONG", 4000}, {"Short", 2000}, {"1500", 1500}, {"-5", -5},
                 {"abc", 0},      {"", 0},         {" 250ms", 250},  {Json(), 0},   {700, 700}};
    for (const auto& c : cases) EXPECT_EQ(Toast::durationMilliseconds(c.duration), c.ms) << c.duration;
}

TEST(Toast, FramesOfThePositions) {
    const platform::Size web{390, 800};
    const platform::Size box{120, 44};
    // The box is centred across, (390 - 120) / 2 = 135, and 32 points stay free below it: 800 - 32
    // - 44 = 724. Half the height added to that gives the centre line at 746.
    EXPECT_EQ(toast::frameForPosition(toast::Position::Bottom, box, web, 0), (platform::Rect{135, 724, 120, 44}));
    EXPECT_EQ(toast::frameForPosition(toast::Position::Bottom, box, web, 0).y + 22, 746);
    // The last argument shifts the box down from a 32-point margin: 32 + 10 = 42.
    EXPECT_EQ(toast::frameForPosition(toast::Position::Top, box, web, 10).y, 10 + 12 + 20);
    // A negative shift moves the box up: its centre goes from 400 to 370, and half of 44 taken off
    // gives a top edge of 348.
    EXPECT_EQ(toast::frameForPosition(toast::Position::Center, box, web, -30).y, 400 - 30 - 22);
    // Position names must match exactly, unlike the duration words, so "Top" is refused although
    // "top" is valid.
    EXPECT_FALSE(toast::positionFromText("Top"));
    EXPECT_FALSE(toast::positionFromText("middle"));
    EXPECT_TRUE(toast::positionFromText("center"));
}

class ToastTest : public DeviceScreenTest {
protected:
    void SetUp() override { launch(); }
    // The duration is passed as text, in milliseconds. A position is included because show refuses
    // options that lack one.
    Json options(const std::string& message, const std::string& duration = "100") {
        return Json{{"message", message}, {"duration", duration}, {"position", "bottom"}};
    }
};

TEST_F(ToastTest, ShownFadedInThenHiddenWhenTheTimeIsUp) {
    app.clearEvents();
    // Fade-in ends at 0.3 s, the timer at 1.3 s, the fade-out at 1.6 s: the checks sit well
    // between them, so a slow run (sanitizers, a busy machine) does not move them across.
    Json o = options("Saved", "1000");
    // The data object plays no part in showing the toast; it must come back unchanged in the final
    // answer.
    o["data"] = Json{{"id", 7}};
    o["styling"] = Json{{"opacity", 0.5}, {"backgroundColor", "#336699"}, {"textSize", 20}};
    send("T1", "Toast", "show", Json::array({o}));
    // The first answer arrives as soon as the toast is shown. Its keep flag of 1 holds the
    // callback open for a second answer, which closes it with keep 0.
    auto answers = callbacks("T1");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, 1);
    EXPECT_EQ(answers[0].keep, 1);
    auto view = toast::lastToast();
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->superview());
    // The last two hex digits, 99, are the blue part: 153 / 255 = 0.6. The tolerance is for the
    // floating-point division.
    EXPECT_NEAR(view->style().backgroundColor.blue, 0x99 / 255.0, 1e-9);
    EXPECT_EQ(view->style().textSize, 20);
    // The simulated font: 5 characters of 10 points, one line of 24.
    EXPECT_EQ(view->labelFrame(), (platform::Rect{16, 12, 50, 24}));
    // The label's offset of 16 and 12 is the padding on each side, so the view measures 50 + 2 *
    // 16 = 82 by 24 + 2 * 12 = 48.
    EXPECT_EQ(view->frame().width, 50 + 32);
    EXPECT_EQ(view->frame().height, 24 + 24);
    const double webHeight = app.webView()->frame().height;
    // The centre lies half the view's height, 24, plus the 32-point bottom margin above the lower
    // edge of the web view.
    EXPECT_EQ(view->frame().y + view->frame().height / 2, webHeight - 24 - 32);
    auto shown = app.eventsNamed("toast");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["action"], "shown");
    EXPECT_EQ(shown[0]["message"], "Saved");

    // At 0.7 s the fade-in is over and the timer is still running. The alpha must have stopped at
    // the styled opacity of 0.5 and not gone on to 1.
    platform::runFor(0.7);
    EXPECT_NEAR(view->alpha(), 0.5, 1e-6);
    platform::runFor(1.3);
    EXPECT_FALSE(view->superview());
    // The answers are fetched again because the earlier vector is a snapshot taken before the
    // toast ended.
    answers = callbacks("T1");
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].message, (Json{{"message", "Saved"}, {"event", "hide"}, {"data", {{"id", 7}}}}));
    EXPECT_EQ(answers[1].keep, 0);
    EXPECT_EQ(app.eventsNamed("toast").back()["action"], "hidden");
}

TEST_F(ToastTest, ATapSendsTouchOnceAndStopsTheTimer) {
    // With 300 ms the timer would end at about 0.6 s. The full second run below goes past that, so
    // a timer that survived the tap would show up as a third answer.
    send("T1", "Toast", "show", Json::array({options("Tap me", "300")}));
    EXPECT_TRUE(app.device().offerTap(Json{{"op", "tap"}, {"toast", true}}));
    EXPECT_FALSE(app.device().offerTap(Json{{"op", "tap"}, {"toast", true}})) << "a fading toast takes no taps";
    // A tap that names a button is not meant for the toast and finds no taker here.
    EXPECT_FALSE(app.device().offerTap(Json{{"op", "tap"}, {"button", "OK"}}));
    platform::runFor(1.0);
    auto answers = callbacks("T1");
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].message, (Json{{"message", "Tap me"}, {"event", "touch"}})) << "no data key without data";
    EXPECT_FALSE(toast::lastToast()->superview());
}

TEST_F(ToastTest, ASecondToastReplacesTheFirstWhichSendsNothing) {
    send("T1", "Toast", "show", Json::array({options("first", "200")}));
    auto first = toast::lastToast();
    // The second toast is shown while the first is still fading in, well before the first one's
    // timer could end at about 0.5 s.
    send("T2", "Toast", "show", Json::array({options("second", "200")}));
    platform::runFor(0.45);
    EXPECT_FALSE(first->superview()) << "faded out";
    // This brings the total to 1.05 s. The first toast's timer would have ended long before, so
    // its single answer proves it was stopped, and the second has had time to finish.
    platform::runFor(0.6);
    EXPECT_EQ(callbacks("T1").size(), 1u);
    auto answers = callbacks("T2");
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].message["message"], "second");
}

TEST_F(ToastTest, HideFadesOutButTheTimerStillEndsTheToast) {
    // The fade-out ends at 0.3 s, the timer at 1.3 s: wide margins on either side for a slow run.
    send("T1", "Toast", "show", Json::array({options("bye", "1000")}));
    send("T2", "Toast", "hide");
    EXPECT_EQ(callbacks("T2").at(0).status, 1);
    platform::runFor(0.7);
    EXPECT_FALSE(toast::lastToast()->superview());
    // The toast is already off the screen, yet its own callback has just the first answer: hide
    // answers under T2 and leaves the end of T1 to the timer.
    EXPECT_EQ(callbacks("T1").size(), 1u);
    platform::runFor(1.0);
    ASSERT_EQ(callbacks("T1").size(), 2u);
    EXPECT_EQ(callbacks("T1")[1].message["event"], "hide");
}

// The position is checked before the message: the plain text "not options" has neither, and the
// error it gets is the one about the position. Names are matched exactly, and a null message
// counts as a missing one.
TEST_F(ToastTest, BadOptionsAreAnsweredAndNothingIsShown) {
    struct Case {
        Json options;
        std::string error;
    } cases[] = {
        {Json{{"message", "x"}, {"position", "Top"}}, "invalid position. valid options are 'top', 'center' and 'bottom'"},
        {Json{{"message", "x"}}, "invalid position. valid options are 'top', 'center' and 'bottom'"},
        {Json("not options"), "invalid position. valid options are 'top', 'center' and 'bottom'"},
        {Json{{"position", "top"}}, "message is missing"},
        {Json{{"message", nullptr}, {"position", "top"}}, "message is missing"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A fresh id for each case keeps its answers apart from those of the cases before it.
        const std::string id = "Bad" + std::to_string(n++);
        app.clearEvents();
        send(id, "Toast", "show", Json::array({c.options}));
        auto answers = callbacks(id);
        ASSERT_EQ(answers.size(), 1u) << c.options;
        EXPECT_EQ(answers[0].status, 9);
        EXPECT_EQ(answers[0].message, c.error);
        // No toast event of any kind may appear, so the options are refused before anything is put
        // on the screen.
        EXPECT_TRUE(app.eventsNamed("toast").empty()) << c.options;
    }
}

TEST_F(ToastTest, AHugeMessageIsKeptWithinTheWebViewAndOddDurationsEndAtOnce) {
    // The 200,000 letters without a space give the layout no place to break a line between words,
    // and the negative duration is tried in the same go.
    Json o = options(std::string(200000, 'w') + " end", "-5");
    send("T1", "Toast", "show", Json::array({o}));
    auto view = toast::lastToast();
    const platform::Rect web = app.webView()->frame();
    // At most 80 % of the web view, rounded up to whole points.
    EXPECT_LE(view->labelFrame().width, std::ceil(web.width * 0.8));
    EXPECT_LE(view->labelFrame().height, std::ceil(web.height * 0.8));
    // A timer of -5 ms has nothing left to wait for once the 0.3 s fade-in is over, so the second
    // answer must be there after half a second.
    platform::runFor(0.5);
    ASSERT_EQ(callbacks("T1").size(), 2u);
    // Text without a number counts as a duration of 0 and ends the toast in the same way.
    send("T2", "Toast", "show", Json::array({options("abc", "abc")}));
    platform::runFor(0.5);
    EXPECT_EQ(callbacks("T2").size(), 2u);
}

}  // namespace
