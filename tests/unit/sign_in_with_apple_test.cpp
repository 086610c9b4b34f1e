// Sign in with an Apple ID on the simulated device: the sheet answered by the user, the credential
// from a local OpenID Connect provider, the exact dictionaries, and the older-system path.
#include <gtest/gtest.h>

#include "CallbackAnswers.h"
#include "OidcTestProvider.h"
#include "SimApp.h"
#include "SignInWithApple.h"
#include "platform/Dispatch.h"
#include "platform/oidc/AppleAuthorization.h"

using namespace tsrtest;
using namespace platform::oidc;

namespace {

// Each test gets a launched app whose Apple issuer is the local provider. A test calls signin,
// answers the sheet, runs the queue until idle and reads the result with answerFor.
class SignInWithAppleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The account is shared by the whole process and tests change it, so a copy is kept here
        // and put back in TearDown.
        savedAccount = AppleAccount::device();
        // The plist and the configuration are written before the launch, so that the app starts
        // with the issuer and the plug-in in place.
        app.writeInfo("<key>TSRAppleSignInIssuer</key><string>" + provider.issuer() + "</string>");
        app.writeConfig(std::string(SimApp::kDefaultElements) +
                        "<feature name=\"SignInWithApple\"><param name=\"ios-package\" value=\"SignInWithApple\"/></feature>");
        app.launch();
    }
    void TearDown() override {
        // Work still queued runs while the app and the provider exist and before the account
        // changes back.
        platform::runUntilIdle();
        AppleAccount::device() = savedAccount;
    }

    // Sends the request as the page would and returns the callback id under which the answer will
    // arrive. The queue has run by then, so on a system that supports the sign-in the sheet is on
    // screen when this returns.
    std::string signin(Json options) {
        // A new id for each request, "Apple1", "Apple2" and so on, keeps the answers of several
        // sign-ins in one test apart.
        const std::string id = "Apple" + std::to_string(++nextId);
        auto failed = app.device().postScriptMessage("tessaro", Json::array({id, "SignInWithApple", "signin", {options}}));
        EXPECT_FALSE(failed) << *failed;
        platform::runUntilIdle();
        return id;
    }

    // Gives the latest answer for the id, so call it after the queue has run.
    std::pair<int, Json> answerFor(const std::string& id) const {
        auto answer = lastCallbackAnswer(app.evaluatedScripts(), id);
        return {answer.status, answer.message};
    }

    // Declared before the app, so it is destroyed after it and outlives the app's use of it.
    OidcTestProvider provider;
    SimApp app;
    AppleAccount savedAccount;
    int nextId = 0;
};

TEST_F(SignInWithAppleTest, ApprovedSheetGivesTheCredentialWithTheAccountsNameAndEmail) {
    // The unknown scope 7 is dropped and the order of the others is kept: 1, 0, 7 becomes "email",
    // "fullName".
    const std::string id = signin({{"requestedScopes", {1, 0, 7}}});
    auto sheets = app.eventsNamed("appleSignInSheet");
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0]["scopes"], Json::array({"email", "fullName"}));
    // onScreen gives a pointer that is null without a sheet, so it is checked before the call
    // through it.
    ASSERT_TRUE(AppleAuthorizationController::onScreen());
    AppleAuthorizationController::onScreen()->approve();
    platform::runUntilIdle();
    auto [status, message] = answerFor(id);
    ASSERT_EQ(status, TSRCommandStatus_OK) << message;
    std::vector<std::string> keys;
    for (auto& [k, v] : message.items()) keys.push_back(k);
    // This order is not alphabetical: the dictionary keeps the order in which its keys were added,
    // and the test fixes it.
    EXPECT_EQ(keys, (std::vector<std::string>{"user", "state", "fullName", "email", "identityToken", "authorizationCode"}));
    EXPECT_EQ(message["user"], "1234567890");
    EXPECT_EQ(message["state"], "");
    EXPECT_EQ(message["email"], "ada@example.org");
    EXPECT_FALSE(message["authorizationCode"].get<std::string>().empty());
    // Parts the account does not have are empty texts, and a missing phonetic name is an empty
    // dictionary. Comparing the dumps checks the order of the keys too.
    const Json expectedName = {{"namePrefix", ""}, {"givenName", "Jane"}, {"middleName", ""}, {"familyName", "Appleseed"},
                               {"nameSuffix", ""}, {"nickname", ""}, {"phoneticRepresentation", Json::object()}};
    EXPECT_EQ(message["fullName"].dump(), expectedName.dump());
    // The provider is asked for "name" where the sheet says "fullName", and "openid" is added to
    // the scopes of the page.
    EXPECT_EQ(provider.lastAuthorize()["scope"], "openid email name");
    // With S256 the provider gets a hash of the code verifier, and the verifier itself is sent
    // only when the code is exchanged.
    EXPECT_EQ(provider.lastAuthorize()["code_challenge_method"], "S256");
}

TEST_F(SignInWithAppleTest, WithoutScopesTheNameIsEmptyAndTheTapAnswersTheSheet) {
    const std::string id = signin(Json::object());
    // The sheet takes the tap on "Continue" as an approval, the same outcome as calling approve
    // directly.
    EXPECT_TRUE(app.device().offerTap({{"button", "Continue"}}));
    platform::runUntilIdle();
    auto [status, message] = answerFor(id);
    ASSERT_EQ(status, TSRCommandStatus_OK) << message;
    // Name and email keep their keys when they were not requested, one as an empty dictionary and
    // the other as an empty text.
    EXPECT_EQ(message["fullName"], Json::object());
    EXPECT_EQ(message["email"], "");
}

TEST_F(SignInWithAppleTest, FailuresGiveTheErrorDictionary) {
    const std::string cancelled = signin(Json::object());
    app.device().offerTap({{"button", "Cancel"}});
    platform::runUntilIdle();
    EXPECT_EQ(answerFor(cancelled).first, TSRCommandStatus_ERROR);
    EXPECT_EQ(answerFor(cancelled).second["code"], "1001");
    EXPECT_EQ(answerFor(cancelled).second["error"], "ASAUTHORIZATION_ERROR");

    const std::string zero = signin(Json::object());
    // A code of 0 is given as an empty text, not as "0".
    AppleAuthorizationController::onScreen()->fail(0, "odd");
    platform::runUntilIdle();
    EXPECT_EQ(answerFor(zero).second, (Json{{"error", "ASAUTHORIZATION_ERROR"}, {"code", ""},
                                             {"localizedDescription", "odd"}, {"localizedFailureReason", ""}}));

    // The nonce ties the identity token to this one request. A token with another nonce fails the
    // sign-in although the user approved the sheet.
    provider.forge = OidcTestProvider::Forge::WrongNonce;
    const std::string forged = signin(Json::object());
    AppleAuthorizationController::onScreen()->approve();
    platform::runUntilIdle();
    EXPECT_EQ(answerFor(forged).first, TSRCommandStatus_ERROR);
    EXPECT_EQ(answerFor(forged).second["code"], "1002");

    // The nonce is correct again, so the unreadable discovery document is the only cause left, and
    // it has its own code, 1004 instead of 1002.
    provider.forge = OidcTestProvider::Forge::None;
    provider.discoveryGarbage = true;
    const std::string garbage = signin(Json::object());
    AppleAuthorizationController::onScreen()->approve();
    platform::runUntilIdle();
    EXPECT_EQ(answerFor(garbage).first, TSRCommandStatus_ERROR);
    EXPECT_EQ(answerFor(garbage).second["code"], "1004");
}

TEST_F(SignInWithAppleTest, PhoneticNameAndOlderSystem) {
    // The pointer is null by default, which gives the empty dictionary in the approved case above;
    // it needs an object before a part can be set.
    AppleAccount::device().name.phoneticRepresentation = std::make_shared<PersonName>();
    AppleAccount::device().name.phoneticRepresentation->givenName = "jein";
    // Scope 0 is needed here, since without it the whole name would be empty.
    const std::string id = signin({{"requestedScopes", {0}}});
    AppleAuthorizationController::onScreen()->approve();
    platform::runUntilIdle();
    EXPECT_EQ(answerFor(id).second["fullName"]["phoneticRepresentation"]["givenName"], "jein");

    auto profile = app.device().profile();
    // Sign in with Apple came with iOS 13, so 12.4 takes the path without it.
    profile.systemVersion = "12.4";
    app.device().setProfile(profile);
    const std::string old = signin(Json::object());
    // The one sheet is from the sign-in before the change. The older system shows none, and the
    // error is there without anyone answering a sheet.
    EXPECT_TRUE(app.eventsNamed("appleSignInSheet").size() == 1u);
    EXPECT_EQ(answerFor(old).second, (Json{{"error", "PLUGIN_ERROR"}, {"code", ""},
                                            {"localizedDescription", ""}, {"localizedFailureReason", ""}}));
}

}  // namespace
