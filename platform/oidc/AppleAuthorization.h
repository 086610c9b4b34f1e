// The Apple ID authorisation service: one request for the user's name and/or e-mail, answered on a
// sheet of the system. Approving runs the OpenID Connect authorization-code flow (PKCE, state, nonce,
// ID token checked against the issuer's key set) with the issuer (Apple's by default; the app's
// Info.plist key "TSRAppleSignInIssuer" names another) for the app's bundle identifier, and gives
// a credential with the device account's name and e-mail where they were asked for.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Json.h"
#include "platform/oidc/OidcClient.h"

namespace platform::oidc {

struct PersonName {
    std::optional<std::string> namePrefix, givenName, middleName, familyName, nameSuffix, nickname;
    std::shared_ptr<PersonName> phoneticRepresentation;
};

struct AppleIdCredential {
    std::string user;
    std::optional<std::string> state;
    std::optional<PersonName> fullName;
    std::optional<std::string> email;
    std::string identityToken;      // bytes (UTF-8 text of the ID token)
    std::string authorizationCode;  // bytes
};

struct AuthorizationError {
    long code = 0;
    std::string localizedDescription;
    std::string localizedFailureReason;
};

// The system's error codes of the authorisation service.
enum AuthorizationErrorCode : long { kAuthUnknown = 1000, kAuthCanceled = 1001, kAuthInvalidResponse = 1002,
                                     kAuthNotHandled = 1003, kAuthFailed = 1004 };

enum class AppleScope { FullName, Email };

class AppleAuthorizationDelegate {
public:
    virtual ~AppleAuthorizationDelegate() = default;
    virtual void didCompleteWithAuthorization(const AppleIdCredential& credential) = 0;
    virtual void didCompleteWithError(const AuthorizationError& error) = 0;
};

// The device's Apple ID account: the name and e-mail the sheet offers.
struct AppleAccount {
    PersonName name;
    std::string email = "jane.appleseed@example.org";
    static AppleAccount& device();
};

class AppleAuthorizationController : public std::enable_shared_from_this<AppleAuthorizationController> {
public:
    static constexpr const char* kDefaultIssuer = "https://appleid.apple.com";
    static constexpr const char* kIssuerInfoKey = "TSRAppleSignInIssuer";

    explicit AppleAuthorizationController(std::vector<AppleScope> scopes);
    std::weak_ptr<AppleAuthorizationDelegate> delegate;
    const std::vector<AppleScope>& requestedScopes() const { return scopes_; }

    // Shows the sheet; the delegate hears the outcome once. The controller keeps itself alive
    // while its sheet is shown.
    void performRequests();

    // The sheet on screen (newest), for the user's answer.
    static std::shared_ptr<AppleAuthorizationController> onScreen();
    void approve();
    void cancel();
    void fail(long code, const std::string& description);

private:
    void complete(std::optional<AppleIdCredential> credential, std::optional<AuthorizationError> error);

    std::vector<AppleScope> scopes_;
    std::shared_ptr<OidcClient> client_;
    std::shared_ptr<AppleAuthorizationController> keepAlive_;
    std::shared_ptr<void> tapToken_;
    std::shared_ptr<void> sheet_;  // drawn where the device has a screen
    std::string redirectScheme_;
    bool finished_ = false;
};

}  // namespace platform::oidc
