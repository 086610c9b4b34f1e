/*
 * Signs a user in, restores an earlier sign-in silently and signs out, reporting to a delegate.
 * signIn runs discovery and puts up a sheet for the authorization URL; control returns through
 * handleURL when the app is opened with the redirect. restorePreviousSignIn starts from a stored
 * refresh token instead. Both paths meet in finish, which completes the profile, stores the
 * refresh token and sets currentUser_. The same client_ must last from signIn to handleURL,
 * because it holds the pending authorization.
 */
#include "platform/oidc/GoogleSignIn.h"

#include <algorithm>

#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/oidc/Keychain.h"
#include "platform/oidc/SignInSheet.h"

namespace platform::oidc {
namespace {

// Keychain items are filed under this service with the client id as account, so each client id has
// its own refresh token.
constexpr const char* kKeychainService = "google-signin";

// A shared_ptr rather than a plain static object: shared_from_this needs one, and
// resetSharedInstance can empty it.
std::shared_ptr<GoogleSignIn>& sharedSlot() {
    static std::shared_ptr<GoogleSignIn> instance;
    return instance;
}

// A claim of another type is treated as absent, so an odd token or userinfo reply does not throw
// here.
std::optional<std::string> claim(const Json& claims, const char* key) {
    auto it = claims.find(key);
    if (it == claims.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::string issuerOfApp(const char* key, const char* fallback) {
    auto bundle = Bundle::mainBundle();
    Json value = bundle ? bundle->objectForInfoDictionaryKey(key) : Json();
    return value.is_string() && !value.get<std::string>().empty() ? value.get<std::string>() : fallback;
}

}  // namespace

std::optional<std::string> GoogleUser::imageUrlWithDimension(int dimension) const {
    if (!imageUrl) return std::nullopt;
    // With dimension 96, "pic" becomes "pic?sz=96" and "pic?v=1" becomes "pic?v=1&sz=96".
    return *imageUrl + (imageUrl->find('?') == std::string::npos ? "?" : "&") + "sz=" + std::to_string(dimension);
}

// The reference is good until resetSharedInstance; callers should not keep it across that call.
GoogleSignIn& GoogleSignIn::sharedInstance() {
    auto& slot = sharedSlot();
    if (!slot) slot = std::make_shared<GoogleSignIn>();
    return *slot;
}

void GoogleSignIn::resetSharedInstance() { sharedSlot().reset(); }

std::shared_ptr<OidcClient> GoogleSignIn::client() {
    const std::string issuer = issuerOfApp(kIssuerInfoKey, kDefaultIssuer);
    // Reused while the issuer stays the same, which preserves a pending authorization between
    // calls. When the app's issuer changes, a new client starts without one.
    if (!client_ || client_->issuer() != issuer) client_ = OidcClient::create(issuer);
    return client_;
}

// The redirect goes to the reversed client id, which the app registers as a URL scheme.
std::string GoogleSignIn::reverseDotted(const std::string& text) {
    // "com.example.app" splits into com, example and app and is joined as "app.example.com". Text
    // without a dot comes back unchanged, and empty parts are kept: "a..b" gives "b..a".
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t dot; (dot = text.find('.', from)) != std::string::npos; from = dot + 1)
        parts.push_back(text.substr(from, dot - from));
    parts.push_back(text.substr(from));
    std::string reversed;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) reversed += (it == parts.rbegin() ? "" : ".") + *it;
    return reversed;
}

// Worked out from clientID at each call, so changing clientID during a sign-in makes handleURL
// expect another scheme.
std::string GoogleSignIn::redirectScheme() const { return reverseDotted(clientID); }

void GoogleSignIn::report(const GoogleUser* user, const OidcError* error) {
    if (auto d = delegate.lock()) d->didSignInForUser(user, error);
}

void GoogleSignIn::dismissSheet() {
    if (!sheet_) return;
    // Moved out before the delegate is told, so a nested call finds no sheet and returns, while
    // the local pointer keeps the sheet alive through the call.
    auto sheet = std::move(sheet_);
    if (auto d = delegate.lock()) d->dismissViewController(sheet);
}

void GoogleSignIn::signIn() {
    auto oidc = client();
    std::weak_ptr<GoogleSignIn> weak = shared_from_this();
    // The callback holds the client strongly, so discovery and the URL use the same one even if
    // client_ is replaced meanwhile, but holds this object weakly.
    oidc->discover([weak, oidc](const std::optional<OidcError>& error) {
        auto self = weak.lock();
        if (!self) return;
        // The delegate gets a pointer to the callback's own error, valid just during the call.
        if (error) return self->report(nullptr, &*error);
        AuthorizationRequest request;
        request.clientId = self->clientID;
        request.redirectUri = self->redirectScheme() + ":/oauth2redirect";
        request.scopes = {"openid", "email", "profile"};
        // The three standard scopes stay first, and one the app asks for again is not repeated.
        for (const auto& s : self->scopes)
            if (std::find(request.scopes.begin(), request.scopes.end(), s) == request.scopes.end()) request.scopes.push_back(s);
        request.loginHint = self->loginHint;
        if (self->hostedDomain) request.extraParameters["hd"] = *self->hostedDomain;
        if (self->serverClientID) request.extraParameters["audience"] = *self->serverClientID;
        auto url = oidc->authorizationURL(request);
        if (!url) {
            OidcError e{OidcError::kProvider, "The sign-in could not start"};
            return self->report(nullptr, &e);
        }
        // A sheet left from an earlier signIn is taken down before its replacement is made.
        self->dismissSheet();
        self->sheet_ = std::make_shared<SignInSheet>(*url, self->redirectScheme(), [weak, oidc] {
            auto self = weak.lock();
            if (!self) return;
            // Withdraws the pending request before reporting, since handleURL claims a redirect
            // just while one is pending.
            oidc->cancelPendingAuthorization();
            self->dismissSheet();
            OidcError e{OidcError::kCancelled, "The user canceled the sign-in flow."};
            self->report(nullptr, &e);
        });
        if (auto d = self->delegate.lock()) d->presentViewController(self->sheet_);
        // Follows presentation, and happens even when no delegate was there to present the sheet.
        self->sheet_->didShow();
    });
}

bool GoogleSignIn::handleURL(const Url& url) {
    // False leaves the URL to other handlers: nothing has been started, no answer is awaited, or
    // the scheme belongs to someone else.
    if (!client_ || !client_->hasPendingAuthorization() || url.scheme() != redirectScheme()) return false;
    std::weak_ptr<GoogleSignIn> weak = shared_from_this();
    // The sheet goes away before the tokens arrive. True therefore means the URL was taken, not
    // that the user is signed in; that outcome comes through finish.
    dismissSheet();
    client_->handleRedirect(url, [weak](std::optional<TokenSet> tokens, std::optional<OidcError> error) {
        if (auto self = weak.lock()) self->finish(std::move(tokens), std::move(error));
    });
    return true;
}

void GoogleSignIn::restorePreviousSignIn() {
    auto refreshToken = Keychain::load(kKeychainService, clientID);
    if (!refreshToken) {
        // Posted to the main queue so that the delegate is not called from within
        // restorePreviousSignIn, just as the refresh path answers through a callback.
        dispatchMain([weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self) return;
            OidcError e{OidcError::kNoPreviousSignIn, "The user has not signed in before or they have since signed out."};
            self->report(nullptr, &e);
        });
        return;
    }
    std::weak_ptr<GoogleSignIn> weak = shared_from_this();
    client()->refresh(*refreshToken, clientID, [weak](std::optional<TokenSet> tokens, std::optional<OidcError> error) {
        if (auto self = weak.lock()) self->finish(std::move(tokens), std::move(error));
    });
}

void GoogleSignIn::finish(std::optional<TokenSet> tokens, std::optional<OidcError> error) {
    if (error) {
        platform::log("Google sign-in failed: " + error->description);
        return report(nullptr, &*error);
    }
    GoogleUser user;
    const Json& claims = tokens->claims;
    user.userId = claims.value("sub", "");
    user.idToken = tokens->idToken;
    user.accessToken = tokens->accessToken;
    user.refreshToken = tokens->refreshToken;
    // Read from the raw token response, as it is not a claim of the ID token.
    if (auto code = claim(tokens->response, "server_code")) user.serverAuthCode = code;
    std::weak_ptr<GoogleSignIn> weak = shared_from_this();
    // The profile: the ID token's claims, completed by the userinfo endpoint.
    client_->userinfo(user.accessToken, [weak, user, claims](Json info, std::optional<OidcError> error) mutable {
        auto self = weak.lock();
        if (!self) return;
        Json profile = claims;
        // Userinfo is merged just when its subject equals the ID token's, so another user's
        // profile cannot be mixed in; its values then replace claims of the same name. If the
        // request fails or the subjects differ, the sign-in goes on with the token's claims alone.
        if (!error && info.is_object() && info.value("sub", Json()) == claims.value("sub", Json()))
            for (auto& [k, v] : info.items()) profile[k] = v;
        user.email = claim(profile, "email").value_or("");
        user.name = claim(profile, "name");
        user.givenName = claim(profile, "given_name");
        user.familyName = claim(profile, "family_name");
        user.imageUrl = claim(profile, "picture");
        // Without a refresh token in the reply the stored one is left as it was. A failed save
        // costs the next silent sign-in, not this one.
        if (!user.refreshToken.empty() && !Keychain::save(kKeychainService, self->clientID, user.refreshToken))
            platform::log("Google sign-in: the sign-in could not be kept for the next launch");
        // Stored before reporting, so currentUser() is already right inside the delegate. The
        // pointer passed on refers to this stored copy.
        self->currentUser_ = user;
        self->report(&*self->currentUser_, nullptr);
    });
}

// Forgets the user on this device alone; disconnect also revokes the token with the issuer.
void GoogleSignIn::signOut() {
    currentUser_.reset();
    Keychain::remove(kKeychainService, clientID);
}

void GoogleSignIn::disconnect() {
    std::optional<std::string> token;
    // The token must be chosen before signOut, which clears both places it can come from. The
    // refresh token is preferred, then the access token, then whatever the keychain holds.
    if (currentUser_) token = currentUser_->refreshToken.empty() ? currentUser_->accessToken : currentUser_->refreshToken;
    if (!token) token = Keychain::load(kKeychainService, clientID);
    auto oidc = client();
    const std::string id = clientID;
    signOut();
    if (!token) return;
    // The local sign-out is already done, so a failure here is just logged. The callback captures
    // nothing and does not depend on this object.
    oidc->revoke(*token, id, [](const std::optional<OidcError>& error) {
        if (error) platform::log("Google sign-in: revoking the sign-in failed: " + error->description);
    });
}

}  // namespace platform::oidc
