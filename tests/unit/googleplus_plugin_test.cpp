// Google sign-in end to end on the simulated device against a local OpenID Connect provider: the
// sheet, the redirect through the open-URL path, PKCE/state/nonce, forged ID tokens refused, the
// silent sign-in from the keychain, logout and disconnect.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "CallbackAnswers.h"
#include "GooglePlus.h"
#include "OidcTestProvider.h"
#include "SimApp.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/oidc/GoogleSignIn.h"
#include "platform/oidc/Keychain.h"

using namespace tsrtest;

namespace {

// The client id with its dotted parts reversed. It serves as the URL scheme of the redirect, and
// the provider is expected to see it turned back into test-client.apps.googleusercontent.com.
constexpr const char* kReversed = "com.googleusercontent.apps.test-client";

// Runs the plug-in in a simulated app against a provider owned by the fixture. call() posts a
// command as the page would, login() also taps through the sheet, and answerFor() finds the result
// by callback id.
class GooglePlusTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sign-in client is shared by the whole process and keeps settings between calls, so
        // it is reset here and in TearDown to stop one test from affecting the next.
        platform::oidc::GoogleSignIn::resetSharedInstance();
        // The sink captures this, so TearDown has to put the previous one back before the fixture
        // is destroyed.
        previousSink = platform::setLogSink([this](std::string_view line) { logs.emplace_back(line); });
        writeInfo(true);
        app.writeConfig(std::string(SimApp::kDefaultElements) +
                        "<feature name=\"GooglePlus\"><param name=\"ios-package\" value=\"GooglePlus\"/></feature>");
        app.launch();
    }
    void TearDown() override {
        // Pending work is drained first, while the log sink and the fixture's members can still
        // receive what it produces.
        platform::runUntilIdle();
        platform::setLogSink(previousSink);
        platform::oidc::GoogleSignIn::resetSharedInstance();
    }

    // Writes the plist with the provider's issuer and the URL types. The first entry has the right
    // name but no schemes, so the lookup has to go past it to the second. With withUrlType false
    // that schemeless entry is the sole one left.
    void writeInfo(bool withUrlType) {
        std::string entries = "<key>TSRGoogleSignInIssuer</key><string>" + provider.issuer() + "</string>";
        entries += "<key>CFBundleURLTypes</key><array>"
                   "<dict><key>CFBundleURLName</key><string>REVERSED_CLIENT_ID</string></dict>";
        if (withUrlType)
            entries += std::string("<dict><key>CFBundleURLName</key><string>REVERSED_CLIENT_ID</string>"
                                   "<key>CFBundleURLSchemes</key><array><string>") +
                       kReversed + "</string></array></dict>";
        entries += "</array>";
        app.writeInfo(entries);
    }

    // Posts [id, service, action, arguments] and runs the loop until idle, so work that needs no
    // user is finished on return. Ids count up as GooglePlus1, GooglePlus2 and so on, which keeps
    // the answers of several calls apart. The default arguments hold one empty options object.
    std::string call(const std::string& action, Json arguments = Json::array({Json::object()})) {
        const std::string id = "GooglePlus" + std::to_string(++nextId);
        auto failed = app.device().postScriptMessage("tessaro", Json::array({id, "GooglePlus", action, arguments}));
        // The streamed *failed is evaluated just when the check fails, which is when the optional
        // holds a text.
        EXPECT_FALSE(failed) << *failed;
        platform::runUntilIdle();
        return id;
    }

    CallbackAnswer answerFor(const std::string& id) const { return lastCallbackAnswer(app.evaluatedScripts(), id); }

    // Logs in: the sheet comes up and the user goes on.
    CallbackAnswer login(Json options = Json::object()) {
        const std::string id = call("login", Json::array({options}));
        EXPECT_FALSE(app.eventsNamed("signInSheet").empty());
        EXPECT_TRUE(app.device().offerTap({{"button", "Continue"}}));
        // The tap sets off the redirect and the token exchange; the answer can be read once the
        // loop has run dry.
        platform::runUntilIdle();
        return answerFor(id);
    }

    bool logsContain(const std::string& text) const {
        for (const auto& line : logs)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    OidcTestProvider provider;
    SimApp app;
    int nextId = 0;
    std::vector<std::string> logs;
    platform::LogSink previousSink;
};

TEST_F(GooglePlusTest, InteractiveSignInOverTheProvider) {
    CallbackAnswer answer = login({{"scopes", "a b"}, {"loginHint", "ada@example.org"}});
    ASSERT_EQ(answer.status, TSRCommandStatus_OK) << answer.message;
    std::vector<std::string> keys;
    for (auto& [k, v] : answer.message.items()) keys.push_back(k);
    // Compared as an ordered list, so this fixes the order in which the page receives the fields
    // as well as their names.
    EXPECT_EQ(keys, (std::vector<std::string>{"email", "idToken", "serverAuthCode", "accessToken", "refreshToken", "userId",
                                              "displayName", "givenName", "familyName", "imageUrl"}));
    EXPECT_EQ(answer.message["email"], "ada@example.org");
    EXPECT_EQ(answer.message["userId"], "1234567890");
    // No offline access was asked for, so the field is an empty string rather than absent or null.
    EXPECT_EQ(answer.message["serverAuthCode"], "");
    EXPECT_EQ(answer.message["displayName"], "Ada Lovelace");
    EXPECT_EQ(answer.message["imageUrl"], "https://pictures.example.org/ada.png?sz=120");
    const std::string idToken = answer.message["idToken"];
    // A signed token in compact form is header, payload and signature, joined by two dots.
    EXPECT_EQ(std::count(idToken.begin(), idToken.end(), '.'), 2);

    // What the provider was asked: PKCE S256, state, nonce, the client id reversed back.
    const Json authorize = provider.lastAuthorize();
    EXPECT_EQ(authorize["client_id"], "test-client.apps.googleusercontent.com");
    EXPECT_EQ(authorize["redirect_uri"], std::string(kReversed) + ":/oauth2redirect");
    EXPECT_EQ(authorize["code_challenge_method"], "S256");
    // The caller's scopes come after the three basic ones and don't replace them.
    EXPECT_EQ(authorize["scope"], "openid email profile a b");
    EXPECT_EQ(authorize["login_hint"], "ada@example.org");
    EXPECT_FALSE(authorize.value("state", "").empty());
    EXPECT_FALSE(authorize.value("nonce", "").empty());
    EXPECT_FALSE(authorize.contains("audience"));

    // No token in a log line, the user defaults, or the sheet's event.
    for (const char* key : {"idToken", "accessToken", "refreshToken"}) {
        const std::string token = answer.message[key];
        EXPECT_FALSE(logsContain(token)) << key;
        // The eval events are skipped because the answer itself carries the tokens to the page
        // through them.
        for (const auto& e : app.events())
            if (e.value("event", "") != "eval") {
                EXPECT_EQ(e.dump().find(token), std::string::npos) << key;
            }
    }
}

TEST_F(GooglePlusTest, SilentSignInUsesTheKeychainAcrossLaunchesUntilLogout) {
    CallbackAnswer first = login();
    ASSERT_EQ(first.status, TSRCommandStatus_OK) << first.message;
    const std::string keychain = platform::oidc::Keychain::filePath();
    struct stat st{};
    ASSERT_EQ(stat(keychain.c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions: read and write for the owner,
    // nothing for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    platform::oidc::GoogleSignIn::resetSharedInstance();  // as after a new launch
    const std::string silent = call("trySilentLogin");
    CallbackAnswer again = answerFor(silent);
    ASSERT_EQ(again.status, TSRCommandStatus_OK) << again.message;
    EXPECT_EQ(again.message["email"], "ada@example.org");
    // The same refresh token with a new access token shows that the silent sign-in redeemed the
    // stored refresh token instead of replaying the first answer.
    EXPECT_EQ(again.message["refreshToken"], first.message["refreshToken"]);
    EXPECT_NE(again.message["accessToken"], first.message["accessToken"]);

    // Logout has to clear the stored session too; otherwise the silent attempt that follows would
    // succeed from the keychain.
    EXPECT_EQ(answerFor(call("logout", Json::array())).message, "logged out");
    CallbackAnswer none = answerFor(call("trySilentLogin"));
    EXPECT_EQ(none.status, TSRCommandStatus_ERROR);
    EXPECT_EQ(none.message, "The user has not signed in before or they have since signed out.");
}

TEST_F(GooglePlusTest, DisconnectRevokesAtOnce) {
    CallbackAnswer first = login();
    ASSERT_EQ(first.status, TSRCommandStatus_OK);
    EXPECT_EQ(answerFor(call("disconnect", Json::array())).message, "disconnected");
    EXPECT_TRUE(provider.revoked().count(first.message["refreshToken"].get<std::string>()));
}

TEST_F(GooglePlusTest, ForgedIdTokensAreRefused) {
    using Forge = OidcTestProvider::Forge;
    for (Forge forge : {Forge::WrongSignature, Forge::WrongAudience, Forge::WrongNonce, Forge::Expired, Forge::AlgNone}) {
        // Set before the login, so that the ID token issued in this round carries the defect. The
        // same fixture goes through all five, and a refusal must not keep the next login from
        // starting.
        provider.forge = forge;
        CallbackAnswer answer = login();
        EXPECT_EQ(answer.status, TSRCommandStatus_ERROR) << static_cast<int>(forge);
        EXPECT_NE(answer.message.get<std::string>().find("Invalid ID token"), std::string::npos) << answer.message;
    }
    // Five refused logins leave no keychain file, so nothing may be stored before the ID token has
    // been checked.
    EXPECT_FALSE(std::filesystem::exists(platform::oidc::Keychain::filePath()));
}

TEST_F(GooglePlusTest, ProviderFailuresAreErrorResults) {
    provider.tokenStatus = 500;
    CallbackAnswer answer = login();
    EXPECT_EQ(answer.status, TSRCommandStatus_ERROR);
    EXPECT_NE(answer.message.get<std::string>().find("500"), std::string::npos) << answer.message;
    // Back to 200, or the status error would end the exchange before the garbage body is parsed.
    provider.tokenStatus = 200;
    provider.tokenGarbage = true;
    answer = login();
    EXPECT_EQ(answer.status, TSRCommandStatus_ERROR);
    EXPECT_NE(answer.message.get<std::string>().find("not JSON"), std::string::npos) << answer.message;
}

TEST_F(GooglePlusTest, DiscoveryThatIsNotJsonIsAnErrorResultWithoutASheet) {
    // Discovery comes before the sheet, so a failure there must end the login with an error while
    // the user has seen nothing and no code has been exchanged.
    provider.discoveryGarbage = true;
    const std::string id = call("login");
    EXPECT_EQ(answerFor(id).status, TSRCommandStatus_ERROR) << answerFor(id).message;
    EXPECT_TRUE(app.eventsNamed("signInSheet").empty());
    EXPECT_EQ(provider.tokenRequests(), 0);
}

TEST_F(GooglePlusTest, CancelledSheetAndRedirectWithAnotherState) {
    const std::string cancelled = call("login");
    EXPECT_TRUE(app.device().offerTap({{"button", "Cancel"}}));
    platform::runUntilIdle();
    EXPECT_EQ(answerFor(cancelled).status, TSRCommandStatus_ERROR);
    EXPECT_EQ(answerFor(cancelled).message, "The user canceled the sign-in flow.");

    const std::string forged = call("login");
    // The redirect has the app's own scheme and path and arrives while a login is waiting, so
    // state is what tells it apart. The login fails, and the count of zero below shows that the
    // code was never sent to the provider.
    platform::Application::shared().openURL(*platform::Url::parse(std::string(kReversed) + ":/oauth2redirect?code=stolen&state=other"));
    platform::runUntilIdle();
    EXPECT_EQ(answerFor(forged).status, TSRCommandStatus_ERROR);
    EXPECT_EQ(provider.tokenRequests(), 0);
}

TEST_F(GooglePlusTest, OpenURLWhileNotSigningInIsIgnored) {
    call("isAvailable", Json::array());  // the plug-in is there to hear it
    platform::Application::shared().openURL(*platform::Url::parse(std::string(kReversed) + ":/oauth2redirect?code=x&state=y"));
    platform::runUntilIdle();
    EXPECT_EQ(provider.tokenRequests(), 0);
}

TEST_F(GooglePlusTest, ServerAuthCodeOnlyWhenOffline) {
    // A webClientId alone is not enough: without offline no audience is sent and no server code
    // comes back.
    CallbackAnswer online = login({{"webClientId", "web.apps.example"}, {"offline", false}});
    EXPECT_EQ(online.message["serverAuthCode"], "");
    EXPECT_FALSE(provider.lastAuthorize().contains("audience"));
    CallbackAnswer offline = login({{"webClientId", "web.apps.example"}, {"offline", true}});
    EXPECT_EQ(provider.lastAuthorize()["audience"], "web.apps.example");
    EXPECT_NE(offline.message["serverAuthCode"], "");
    // Kept on the shared client when a later call leaves it out.
    login();
    EXPECT_EQ(provider.lastAuthorize()["audience"], "web.apps.example");
}

TEST_F(GooglePlusTest, NoProfileImageIsNull) {
    OidcTestProvider::User user;
    // A user without a picture yields JSON null for imageUrl, unlike serverAuthCode, which is an
    // empty string when there is none.
    user.picture.reset();
    provider.setUser(user);
    EXPECT_EQ(login().message["imageUrl"], nullptr);
}

TEST_F(GooglePlusTest, WithoutTheUrlTypeTheSignInDoesNotStart) {
    // Rewrites the plist after the app has launched, so the expected error depends on the scheme
    // being looked up when the login starts.
    writeInfo(false);
    const std::string id = call("login");
    EXPECT_EQ(answerFor(id).status, TSRCommandStatus_ERROR);
    EXPECT_EQ(answerFor(id).message, "Could not find REVERSED_CLIENT_ID url scheme in app .plist");
    EXPECT_TRUE(app.eventsNamed("signInSheet").empty());
    EXPECT_EQ(answerFor(call("isAvailable", Json::array())).message, true);
}

// Whole parts change places, not characters, and a name without dots comes back unchanged.
TEST(GooglePlusReverse, ReversesDottedParts) {
    EXPECT_EQ(GooglePlus::reverseUrlScheme("p1.p2.p3.p4"), "p4.p3.p2.p1");
    EXPECT_EQ(GooglePlus::reverseUrlScheme("single"), "single");
}

}  // namespace
