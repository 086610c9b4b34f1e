// Sign-in from a real page in the window, against the tests' OpenID Connect provider on 127.0.0.1:
// Google's page loads in WebKit in the browser sheet, the provider's redirect to the app's scheme
// comes back through the open-URL path and the page gets the profile; Apple's sheet is drawn in
// the window and the user's answer gives the page the credential, or the cancel error.
#include <gtest/gtest.h>

#include "OidcTestProvider.h"
#include "RunnerProcess.h"
#include "TestApp.h"

using e2e::RunnerProcess;
using e2e::TestApp;
using e2e::script;

namespace {

constexpr const char* kReversed = "com.googleusercontent.apps.e2e-client";

const char* kFeatures = R"(
<feature name="GooglePlus"><param name="ios-package" value="GooglePlus" /></feature>
<feature name="SignInWithApple"><param name="ios-package" value="SignInWithApple" /></feature>)";

const char* kPage = R"html(<script>
function report(name, service, action, args) {
  tessaro.exec(function (v) { log(name + ': ' + JSON.stringify(v)); },
               function (e) { log(name + ' failed: ' + JSON.stringify(e)); }, service, action, args);
}
</script>)html";

std::string infoFor(const tsrtest::OidcTestProvider& provider) {
    return "<key>TSRGoogleSignInIssuer</key><string>" + provider.issuer() + "</string>" +
           "<key>TSRAppleSignInIssuer</key><string>" + provider.issuer() + "</string>" +
           "<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLName</key><string>REVERSED_CLIENT_ID</string>"
           "<key>CFBundleURLSchemes</key><array><string>" + kReversed + "</string></array></dict></array>";
}

}  // namespace

TEST(SignInApp, GoogleSignInThroughTheBrowserSheetGivesThePageTheProfile) {
    tsrtest::OidcTestProvider provider;
    TestApp app(kFeatures, {{"index.html", e2e::bridgePage(kPage)}}, infoFor(provider));
    START_RUNNER(runner, app);
    ASSERT_TRUE(runner.waitFor(e2e::logContaining("ready: "))) << runner.transcript();

    runner.send(script("report('google', 'GooglePlus', 'login', [{}])"));
    // Nothing is tapped: WebKit loads the provider's page, which leads straight back to the app.
    auto answer = runner.waitFor(e2e::reported("google"), 40);
    ASSERT_TRUE(answer) << runner.transcript();
    const Json profile = e2e::loggedValue(*answer, "google");
    EXPECT_EQ(profile.value("email", ""), "ada@example.org") << answer->dump();
    EXPECT_EQ(profile.value("userId", ""), "1234567890");
    EXPECT_EQ(profile.value("displayName", ""), "Ada Lovelace");
    EXPECT_FALSE(profile.value("idToken", "").empty());
    EXPECT_EQ(provider.lastAuthorize().value("client_id", ""), "e2e-client.apps.googleusercontent.com");

    // No event or log line carries the sign-in's one-time values or tokens.
    const std::string state = provider.lastAuthorize().value("state", "");
    const std::string refresh = profile.value("refreshToken", "");
    ASSERT_FALSE(state.empty());
    ASSERT_FALSE(refresh.empty());
    // The page's own scripts carry them (its answer; the redirect, as every URL the app opens).
    for (const auto& e : runner.received([](const Json& e) { return e.value("event", "") != "eval"; })) {
        const std::string text = e.dump();
        EXPECT_EQ(text.find(state), std::string::npos) << text;
        if (!e2e::reported("google")(e)) {
            EXPECT_EQ(text.find(refresh), std::string::npos) << text;
        }
    }
    EXPECT_EQ(runner.finish(), 0);
}

TEST(SignInApp, AppleSheetInTheWindowAnsweredByTheUser) {
    tsrtest::OidcTestProvider provider;
    TestApp app(kFeatures, {{"index.html", e2e::bridgePage(kPage)}}, infoFor(provider));
    START_RUNNER(runner, app);
    ASSERT_TRUE(runner.waitFor(e2e::logContaining("ready: "))) << runner.transcript();

    runner.send(script("report('apple', 'SignInWithApple', 'signin', [{requestedScopes: [0, 1]}])"));
    ASSERT_TRUE(runner.waitFor(e2e::event("appleSignInSheet"))) << runner.transcript();
    runner.send({{"op", "tap"}, {"button", "Continue"}});
    auto answer = runner.waitFor(e2e::reported("apple"), 40);
    ASSERT_TRUE(answer) << runner.transcript();
    const Json credential = e2e::loggedValue(*answer, "apple");
    EXPECT_EQ(credential.value("user", ""), "1234567890") << answer->dump();
    EXPECT_EQ(credential.value("email", ""), "ada@example.org");
    EXPECT_EQ(credential["fullName"].value("givenName", ""), "Jane");
    EXPECT_FALSE(credential.value("identityToken", "").empty());

    runner.send(script("report('again', 'SignInWithApple', 'signin', [{}])"));
    ASSERT_TRUE(runner.waitFor(e2e::event("appleSignInSheet"), 20, 2)) << runner.transcript();
    runner.send({{"op", "tap"}, {"button", "Cancel"}});
    auto cancelled = runner.waitFor(e2e::reported("again"));
    ASSERT_TRUE(cancelled) << runner.transcript();
    EXPECT_EQ(e2e::loggedValue(*cancelled, "again failed").value("code", ""), "1001") << cancelled->dump();
    EXPECT_EQ(runner.finish(), 0);
}
