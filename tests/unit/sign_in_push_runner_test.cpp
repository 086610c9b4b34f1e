// The push and sign-in ops through the headless runner process: a notification arriving in the
// foreground, completed by the page and opened by the user; the permission prompt answered; the
// Google and Apple sign-ins approved and cancelled against a local OpenID Connect provider.
#include <gtest/gtest.h>

#include "CallbackAnswers.h"
#include "OidcTestProvider.h"
#include "RunnerScript.h"
#include "TestSupport.h"

#ifdef TSR_RUN_BINARY

namespace {

using tsrtest::RunnerOutput;
using tsrtest::callbackAnswers;
using tsrtest::lastCallbackAnswer;

// Declared in the bundle's Info.plist as the URL scheme of the entry named REVERSED_CLIENT_ID.
constexpr const char* kReversed = "com.googleusercontent.apps.runner-client";

// An app with the push and sign-in plug-ins, its issuers at the provider.
struct RunnerApp {
    // Both issuer keys get the same address, so one local provider serves the Google and the Apple
    // sign-in. The provider must be running before the app is built, because its address is
    // written into the plist here.
    explicit RunnerApp(const std::string& issuer) {
        bundle.write("Info.plist", R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
            <key>CFBundleIdentifier</key><string>org.orvane.runner</string>
            <key>CFBundleDisplayName</key><string>Runner App</string>
            <key>TSRGoogleSignInIssuer</key><string>)" + issuer + R"(</string>
            <key>TSRAppleSignInIssuer</key><string>)" + issuer + R"(</string>
            <key>CFBundleURLTypes</key><array><dict><key>CFBundleURLName</key><string>REVERSED_CLIENT_ID</string>
            <key>CFBundleURLSchemes</key><array><string>)" + kReversed + R"(</string></array></dict></array>
            </dict></plist>)");
        bundle.write("www/index.html", "<p>app</p>");
        // The feature names are the ones the scripts put second in a message body, so a plug-in
        // left out here could not be reached by its messages.
        bundle.write("config.xml", R"(<widget id="org.orvane.runner"><content src="index.html"/>
            <feature name="OneSignalPush"><param name="ios-package" value="OneSignalPush"/></feature>
            <feature name="GooglePlus"><param name="ios-package" value="GooglePlus"/></feature>
            <feature name="SignInWithApple"><param name="ios-package" value="SignInWithApple"/></feature></widget>)");
    }
    // The quit op is appended here, so a script need not end the process itself. The script has to
    // end with a newline, or the quit op would run into its last line.
    RunnerOutput run(const std::string& script) const {
        return tsrtest::runRunner("--headless " + bundle.path() + " --data " + data.path(), script + "{\"op\":\"quit\"}\n");
    }
    tsrtest::TempDir bundle, data;
};

// Keeps the order in which the errors were reported. The tests compare the whole list, so one
// unexpected error fails them as well.
std::vector<std::string> errorTexts(const RunnerOutput& run) {
    std::vector<std::string> out;
    for (const auto& e : run.named("error")) out.push_back(e.value("text", ""));
    return out;
}

TEST(SignInPushRunner, ForegroundNotificationCompletedOpenedAndThePermissionPromptAnswered) {
    tsrtest::OidcTestProvider provider;
    RunnerApp app(provider.issuer());
    // The handlers P2 and P3 are registered before the notification arrives, and the idle ops let
    // each step finish before the next one builds on it. P4 completes n1 with true, which lets it
    // be shown. Then come the faulty ops: an open without an id, a raw text cut off in the middle
    // and a notification that is a text.
    RunnerOutput run = app.run(R"({"op":"message","body":["P1","OneSignalPush","init",["app-1"]]}
{"op":"message","body":["P2","OneSignalPush","setNotificationWillShowInForegroundHandler",[]]}
{"op":"message","body":["P3","OneSignalPush","setNotificationOpenedHandler",[]]}
{"op":"idle"}
{"op":"pushReceive","notification":{"notificationId":"n1","title":"Hello","body":"World"}}
{"op":"idle"}
{"op":"message","body":["P4","OneSignalPush","completeNotification",["n1",true]]}
{"op":"idle"}
{"op":"pushOpen","notificationId":"n1","actionId":"reply"}
{"op":"pushOpen"}
{"op":"pushReceive","raw":"{\"notificationId\": \"bad\", "}
{"op":"pushReceive","notification":"not a dictionary"}
{"op":"idle"}
{"op":"message","body":["P5","OneSignalPush","promptForPushNotificationsWithUserResponse",[false]]}
{"op":"idle"}
{"op":"tap","button":"Allow"}
{"op":"idle"}
)");
    EXPECT_EQ(run.status, 0);
    const auto scripts = run.scripts();
    // In the foreground: the page's handler first, shown only once the page completes it.
    auto willShow = callbackAnswers(scripts, "P2");
    // Three pushes are sent, but only n1 is a readable dictionary, so the page's handler hears of
    // one.
    ASSERT_EQ(willShow.size(), 1u);
    EXPECT_EQ(willShow[0].message["notificationId"], "n1");
    EXPECT_EQ(willShow[0].message["title"], "Hello");
    auto displayed = run.named("notificationDisplayed");
    ASSERT_EQ(displayed.size(), 1u) << "the one that did not parse is not shown to the page's handler either";
    EXPECT_EQ(displayed[0]["notification"]["title"], "Hello");

    auto opened = callbackAnswers(scripts, "P3");
    // The second pushOpen names no notification and must not reach the opened handler.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].message["notification"]["notificationId"], "n1");
    EXPECT_EQ(opened[0].message["action"]["actionID"], "reply");

    auto alerts = run.named("alert");
    ASSERT_EQ(alerts.size(), 1u);
    // The first title has the typographic apostrophe, U+2019. A tap op names its button by title,
    // so the exact characters matter.
    EXPECT_EQ(alerts[0]["buttons"], Json::array({"Don\u2019t Allow", "Allow"}));
    // The true comes from the tap on "Allow"; the prompt was requested with false as its argument.
    EXPECT_EQ(lastCallbackAnswer(scripts, "P5").message, true);

    // Two errors for three faulty ops: the raw text that does not parse is dropped without an
    // error event, while a "notification" of the wrong type is reported.
    EXPECT_EQ(errorTexts(run), (std::vector<std::string>{"pushOpen: give a notification or the id of one received",
                                                         "pushReceive: give \"notification\" (a dictionary) or \"raw\" (a text)"}));
}

TEST(SignInPushRunner, SignInsApprovedAndCancelledThroughOps) {
    tsrtest::OidcTestProvider provider;
    RunnerApp app(provider.issuer());
    // Each login is followed by an idle, so that its sheet is up before the tap or the appleSignIn
    // op answers it. The appleAccount op comes before A1 because the approved credential takes its
    // name and email from that account. The last two ops run after A2's sheet has been cancelled,
    // so they find none on screen.
    RunnerOutput run = app.run(R"({"op":"message","body":["G1","GooglePlus","login",[{}]]}
{"op":"idle"}
{"op":"tap","button":"Continue"}
{"op":"idle"}
{"op":"message","body":["G2","GooglePlus","login",[{}]]}
{"op":"idle"}
{"op":"tap","button":"Cancel"}
{"op":"idle"}
{"op":"appleAccount","givenName":"Grace","familyName":"Hopper","email":"grace@example.org"}
{"op":"message","body":["A1","SignInWithApple","signin",[{"requestedScopes":[0,1]}]]}
{"op":"idle"}
{"op":"appleSignIn","action":"approve"}
{"op":"idle"}
{"op":"message","body":["A2","SignInWithApple","signin",[{}]]}
{"op":"idle"}
{"op":"appleSignIn","action":"cancel"}
{"op":"idle"}
{"op":"appleSignIn","action":"cancel"}
{"op":"appleSignIn","action":"shrug"}
)");
    EXPECT_EQ(run.status, 0);
    const auto scripts = run.scripts();
    // A cancelled login has shown its sheet too, so G1 and G2 count one each.
    ASSERT_EQ(run.named("signInSheet").size(), 2u);
    // The event gives the bare endpoint, without the query and thus without the parameters of the
    // request.
    EXPECT_EQ(run.named("signInSheet")[0]["url"], provider.issuer() + "/authorize");

    const auto google = lastCallbackAnswer(scripts, "G1");
    EXPECT_EQ(google.status, 1);
    // The Google profile comes from the provider's user, Ada, and is not touched by the account
    // set with appleAccount.
    EXPECT_EQ(google.message["email"], "ada@example.org");
    EXPECT_EQ(google.message["displayName"], "Ada Lovelace");
    EXPECT_EQ(lastCallbackAnswer(scripts, "G2").message, "The user canceled the sign-in flow.");

    const auto apple = lastCallbackAnswer(scripts, "A1");
    EXPECT_EQ(apple.status, 1);
    // The name is that of the device account, Grace Hopper, although the same provider knows its
    // user as Ada Lovelace. It is filled in because the request asked for scope 0, the full name.
    EXPECT_EQ(apple.message["fullName"]["givenName"], "Grace");
    EXPECT_EQ(apple.message["fullName"]["familyName"], "Hopper");
    EXPECT_EQ(apple.message["user"], "1234567890");
    ASSERT_EQ(run.named("appleSignInSheet").size(), 2u);
    EXPECT_EQ(run.named("appleSignInSheet")[0]["email"], "grace@example.org");
    // The code is a text in the answer, not a number.
    EXPECT_EQ(lastCallbackAnswer(scripts, "A2").message["code"], "1001");

    // "shrug" is sent with no sheet on screen and still gets the error about the action, so the
    // action is checked before the sheet.
    EXPECT_EQ(errorTexts(run), (std::vector<std::string>{"appleSignIn: no Apple ID sheet on screen",
                                                         "appleSignIn: \"action\" must be approve, cancel or fail"}));
    // No token in a log line or any other event than the page's answers.
    const std::string refresh = google.message.value("refreshToken", "");
    const std::string idToken = apple.message.value("identityToken", "");
    ASSERT_FALSE(refresh.empty());
    ASSERT_FALSE(idToken.empty());
    for (const auto& e : run.events) {
        // Answers to the page travel as evaluated scripts, the one place where the tokens belong.
        if (e.value("event", "") == "eval") continue;
        const std::string text = e.dump();
        EXPECT_EQ(text.find(refresh), std::string::npos) << text;
        // Looking for the first 40 characters also finds a token that was shortened before it was
        // logged.
        EXPECT_EQ(text.find(idToken.substr(0, 40)), std::string::npos) << text;
    }
}

}  // namespace

#endif
