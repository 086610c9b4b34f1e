/*
 * Takes one Apple ID request from the sheet to the delegate's answer. performRequests offers the
 * choice by two routes, the device's tap target and a drawn choice sheet, and both lead to approve
 * or cancel. Approval chains discovery, the redirect follower and the token step, with each
 * callback holding the controller weakly. Success, failure and cancellation all meet in complete,
 * where finished_ lets one outcome through. The reference the controller takes to itself in
 * performRequests is dropped there too.
 */
#include "platform/oidc/AppleAuthorization.h"

#include <glib.h>

#include "platform/Bundle.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/SystemSheets.h"
#include "platform/oidc/RedirectFollower.h"

namespace platform::oidc {
namespace {

// Weak, so the slot does not prolong a controller's life: onScreen gives null once the last owner
// lets go. A later request overwrites an earlier one.
std::weak_ptr<AppleAuthorizationController>& onScreenSlot() {
    static std::weak_ptr<AppleAuthorizationController> slot;
    return slot;
}

// The fallback stands in for a missing bundle, an absent key, a value that is not a string and an
// empty string alike.
std::string appInfo(const char* key, const std::string& fallback) {
    auto bundle = Bundle::mainBundle();
    Json value = bundle ? bundle->objectForInfoDictionaryKey(key) : Json();
    return value.is_string() && !value.get<std::string>().empty() ? value.get<std::string>() : fallback;
}

// Values come back percent-decoded, and without the form flag a "+" stays a "+". A query GLib
// cannot parse counts as one without the name.
std::optional<std::string> queryValue(const Url& url, const char* name) {
    const std::string query = url.query().value_or("");
    GHashTable* table = g_uri_parse_params(query.c_str(), -1, "&", G_URI_PARAMS_NONE, nullptr);
    if (!table) return std::nullopt;
    // The table owns this string, so it is copied into `out` before the table is released.
    auto* v = static_cast<const char*>(g_hash_table_lookup(table, name));
    std::optional<std::string> out = v ? std::optional<std::string>(v) : std::nullopt;
    g_hash_table_unref(table);
    return out;
}

// What the sheet shows: the app, and the account's name and e-mail where they are asked for.
ChoiceSheet sheetFor(const std::vector<AppleScope>& scopes) {
    const AppleAccount& account = AppleAccount::device();
    ChoiceSheet sheet;
    sheet.title = "Apple ID";
    // The inner call is the fallback of the outer one: display name first, then bundle name, then
    // "this app".
    sheet.lines.push_back("Sign in to " + appInfo("CFBundleDisplayName", appInfo("CFBundleName", "this app")) +
                          " with your Apple ID.");
    // Lines follow the order of the requested scopes, so {Email, FullName} puts the e-mail above
    // the name.
    for (AppleScope s : scopes) {
        if (s == AppleScope::Email) sheet.lines.push_back(account.email);
        if (s != AppleScope::FullName) continue;
        std::string name;
        // Absent and empty parts are skipped before the space is added, so a missing middle name
        // leaves a single space between the other two.
        for (const auto* part : {&account.name.givenName, &account.name.middleName, &account.name.familyName})
            if (*part && !(*part)->empty()) name += (name.empty() ? "" : " ") + **part;
        if (!name.empty()) sheet.lines.push_back(name);
    }
    sheet.buttons = {"Cancel", "Continue"};
    return sheet;
}

}  // namespace

// One account for the whole process, handed out by mutable reference: a change made through it
// shows in later sheets and credentials. The e-mail comes from the member's default in the header.
AppleAccount& AppleAccount::device() {
    static AppleAccount account = [] {
        AppleAccount a;
        a.name.givenName = "Jane";
        a.name.familyName = "Appleseed";
        return a;
    }();
    return account;
}

AppleAuthorizationController::AppleAuthorizationController(std::vector<AppleScope> scopes) : scopes_(std::move(scopes)) {}

std::shared_ptr<AppleAuthorizationController> AppleAuthorizationController::onScreen() { return onScreenSlot().lock(); }

void AppleAuthorizationController::performRequests() {
    // Needs a controller already owned by a shared_ptr, or shared_from_this throws. Taken before
    // the first possible failure, because complete is what releases it again.
    keepAlive_ = shared_from_this();
    onScreenSlot() = keepAlive_;
    // The delegate hears this failure before performRequests returns.
    if (!Device::hasCurrent()) return fail(kAuthNotHandled, "No device can show the sign-in sheet.");
    auto& device = Device::current();
    // The controller owns the tap token and the sheet, so a strong reference in their handlers
    // would be a cycle.
    std::weak_ptr<AppleAuthorizationController> weak = keepAlive_;
    tapToken_ = device.showTapTarget([weak](const Json& tap) {
        auto self = weak.lock();
        if (!self || self->finished_) return false;
        // Just the two named buttons are claimed with true; for other taps, or after the outcome
        // is settled, the handler answers false.
        const Json button = tap.value("button", Json());
        if (button == "Continue") self->approve();
        else if (button == "Cancel") self->cancel();
        else return false;
        return true;
    });
    Json scopes = Json::array();
    for (AppleScope s : scopes_) scopes.push_back(s == AppleScope::FullName ? "fullName" : "email");
    device.emit({{"event", "appleSignInSheet"}, {"scopes", scopes}, {"email", AppleAccount::device().email},
                 {"buttons", {"Cancel", "Continue"}}});
    // Where the device draws it, a click answers as the tap does.
    ChoiceSheet sheet = sheetFor(scopes_);
    // Stricter than the tap handler: whatever is not "Continue" counts as a cancellation.
    sheet.pressed = [weak](const std::string& button) {
        auto self = weak.lock();
        if (!self || self->finished_) return;
        if (button == "Continue") self->approve();
        else self->cancel();
    };
    // Held until complete resets it, as is the tap token.
    sheet_ = SystemSheets::showChoice(std::move(sheet));
}

void AppleAuthorizationController::approve() {
    if (finished_ || client_) return;  // once: a second press while signing in is the same answer
    const std::string clientId = appInfo("CFBundleIdentifier", "tessaro.app");
    // The bundle identifier is both client id and redirect scheme: com.example.app gives the
    // redirect com.example.app:/apple-signin.
    redirectScheme_ = clientId;
    // Besides doing the work, a set client_ marks the sign-in as under way for the test at the
    // top.
    client_ = OidcClient::create(appInfo(kIssuerInfoKey, kDefaultIssuer));
    std::weak_ptr<AppleAuthorizationController> weak = shared_from_this();
    client_->discover([weak, clientId](const std::optional<OidcError>& error) {
        auto self = weak.lock();
        // Cancelling stays possible during each of these steps. A later callback then finds the
        // controller gone, or complete ignores what it brings.
        if (!self) return;
        if (error) return self->fail(kAuthFailed, error->description);
        AuthorizationRequest request;
        request.clientId = clientId;
        request.redirectUri = clientId + ":/apple-signin";
        request.scopes = {"openid"};
        for (AppleScope s : self->scopes_) request.scopes.push_back(s == AppleScope::FullName ? "name" : "email");
        auto url = self->client_->authorizationURL(request);
        if (!url) return self->fail(kAuthFailed, "The sign-in could not start.");
        // The callback carries its own reference to the follower, which would otherwise go out of
        // scope when this block ends.
        auto follower = std::make_shared<RedirectFollower>();
        follower->follow(*url, self->redirectScheme_, [weak, follower](std::optional<Url> redirect, std::string why) {
            auto self = weak.lock();
            if (!self) return;
            if (!redirect) return self->fail(kAuthFailed, why);
            // Read from the redirect here because the credential needs the code itself, while the
            // client answers with the tokens. A missing code becomes an empty string.
            const std::string code = queryValue(*redirect, "code").value_or("");
            self->client_->handleRedirect(*redirect, [weak, code](std::optional<TokenSet> tokens, std::optional<OidcError> error) {
                auto self = weak.lock();
                if (!self) return;
                // An ID token that was refused is reported as 1002; the client's other errors
                // become 1004.
                if (error) return self->fail(error->code == OidcError::kInvalidToken ? kAuthInvalidResponse : kAuthFailed,
                                             error->description);
                AppleIdCredential credential;
                // Counts on the client handing over tokens whenever it gives no error.
                credential.user = tokens->claims.value("sub", "");
                credential.identityToken = tokens->idToken;
                credential.authorizationCode = code;
                const AppleAccount& account = AppleAccount::device();
                // The name is taken from the device account. The e-mail prefers the token's claim
                // and falls back to the account when that claim is absent or not a string. Scopes
                // that were not requested leave their fields unset.
                for (AppleScope s : self->scopes_) {
                    if (s == AppleScope::FullName) credential.fullName = account.name;
                    if (s == AppleScope::Email) {
                        const Json email = tokens->claims.value("email", Json());
                        credential.email = email.is_string() ? email.get<std::string>() : account.email;
                    }
                }
                self->complete(std::move(credential), std::nullopt);
            });
        });
    });
}

void AppleAuthorizationController::cancel() { fail(kAuthCanceled, "The user canceled the authorization."); }

// Every unsuccessful end passes through here, and just kAuthFailed gets a failure reason as well.
void AppleAuthorizationController::fail(long code, const std::string& description) {
    AuthorizationError error{code, description, ""};
    if (code == kAuthFailed) error.localizedFailureReason = "The authorization attempt failed.";
    complete(std::nullopt, std::move(error));
}

void AppleAuthorizationController::complete(std::optional<AppleIdCredential> credential,
                                            std::optional<AuthorizationError> error) {
    if (finished_) return;
    // Set before the delegate is called, so a cancel or fail made from inside the delegate has no
    // effect.
    finished_ = true;
    tapToken_.reset();
    sheet_.reset();
    auto self = std::move(keepAlive_);  // alive to the end of this call
    // If the delegate has gone, the outcome is dropped without a report.
    if (auto d = delegate.lock()) {
        if (credential)
            d->didCompleteWithAuthorization(*credential);
        else
            d->didCompleteWithError(*error);
    }
}

}  // namespace platform::oidc
