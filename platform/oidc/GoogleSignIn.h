// The Google sign-in client: one shared instance with its configuration and signed-in user, over an
// OpenID Connect client of the issuer (Google's by default; the app's Info.plist key
// "TSRGoogleSignInIssuer" names another, such as a local provider in tests). The refresh token of
// the signed-in user is kept in the device's keychain for the silent sign-in.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ViewController.h"
#include "platform/oidc/OidcClient.h"

namespace platform::oidc {

class SignInSheet;

struct GoogleUser {
    std::string userId;
    std::string email;
    std::optional<std::string> name, givenName, familyName;
    std::optional<std::string> imageUrl;  // the profile picture as the provider gives it
    std::string idToken, accessToken, refreshToken;
    std::optional<std::string> serverAuthCode;
    // The picture for a square of `dimension` pixels, or none.
    std::optional<std::string> imageUrlWithDimension(int dimension) const;
};

class GoogleSignInDelegate {
public:
    virtual ~GoogleSignInDelegate() = default;
    // One of the two is set.
    virtual void didSignInForUser(const GoogleUser* user, const OidcError* error) = 0;
    virtual void presentViewController(const std::shared_ptr<ViewController>& controller) = 0;
    virtual void dismissViewController(const std::shared_ptr<ViewController>& controller) = 0;
};

class GoogleSignIn : public std::enable_shared_from_this<GoogleSignIn> {
public:
    static GoogleSignIn& sharedInstance();
    // Forgets the shared instance (another app in the same process).
    static void resetSharedInstance();
    static constexpr const char* kDefaultIssuer = "https://accounts.google.com";
    static constexpr const char* kIssuerInfoKey = "TSRGoogleSignInIssuer";

    std::string clientID;
    std::optional<std::string> loginHint;
    std::optional<std::string> serverClientID;
    std::optional<std::string> hostedDomain;
    std::vector<std::string> scopes;  // added to openid, email and profile
    std::weak_ptr<ViewController> presentingViewController;
    std::weak_ptr<GoogleSignInDelegate> delegate;

    void signIn();
    void restorePreviousSignIn();
    void signOut();
    void disconnect();
    // A URL the app was asked to open: answers true when it was this client's redirect.
    bool handleURL(const Url& url);
    const std::optional<GoogleUser>& currentUser() const { return currentUser_; }
    // "a.b.c" -> "c.b.a": a client id and its URL scheme are each other's reversal.
    static std::string reverseDotted(const std::string& text);

private:
    std::shared_ptr<OidcClient> client();
    std::string redirectScheme() const;
    void finish(std::optional<TokenSet> tokens, std::optional<OidcError> error);
    void report(const GoogleUser* user, const OidcError* error);
    void dismissSheet();

    std::shared_ptr<OidcClient> client_;
    std::optional<GoogleUser> currentUser_;
    std::shared_ptr<SignInSheet> sheet_;
};

}  // namespace platform::oidc
