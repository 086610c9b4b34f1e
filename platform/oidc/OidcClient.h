// An OpenID Connect client of one issuer: discovery, the authorization-code flow with PKCE (S256),
// state and nonce checks, the ID token's signature checked against the issuer's key set, userinfo,
// refresh and revocation, over the platform's HTTP client. Callbacks arrive on the main thread.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Json.h"
#include "platform/Url.h"

namespace platform::http {
class HttpSession;
}

namespace platform::oidc {

struct ProviderMetadata {
    std::string issuer;
    std::string authorizationEndpoint;
    std::string tokenEndpoint;
    std::string jwksUri;
    std::optional<std::string> userinfoEndpoint;
    std::optional<std::string> revocationEndpoint;
};

struct AuthorizationRequest {
    std::string clientId;
    std::string redirectUri;
    std::vector<std::string> scopes;
    std::optional<std::string> loginHint;
    std::map<std::string, std::string> extraParameters;  // hd, response_mode, ...
};

struct TokenSet {
    std::string idToken;
    std::string accessToken;
    std::string refreshToken;
    double expiresAt = 0;  // seconds since 1970; 0 when not given
    Json claims;           // the ID token's, after every check
    Json response;         // the token endpoint's whole answer (extra fields such as "user")
};

struct OidcError {
    enum Code {
        kCancelled = -5,
        kNoPreviousSignIn = -4,
        kProvider = -3,   // the provider answered an error, garbage, or an unusable status
        kNetwork = -2,
        kInvalidToken = -1,
        kStateMismatch = -6,
    };
    int code = kProvider;
    std::string description;  // for the user and logs: never carries a token
};

class OidcClient : public std::enable_shared_from_this<OidcClient> {
public:
    // `issuer`: the issuer URL whose "/.well-known/openid-configuration" is read.
    static std::shared_ptr<OidcClient> create(std::string issuer);
    explicit OidcClient(std::string issuer);

    const std::string& issuer() const { return issuer_; }
    // Read on first use and kept; an error leaves nothing cached.
    using Done = std::function<void(const std::optional<OidcError>& error)>;
    void discover(Done done);
    const std::optional<ProviderMetadata>& metadata() const { return metadata_; }

    // The URL to show the user (after discover): a new state, nonce and code verifier are kept
    // for the redirect. A request made earlier and not yet answered is forgotten.
    std::optional<std::string> authorizationURL(const AuthorizationRequest& request);
    bool hasPendingAuthorization() const { return pending_.has_value(); }
    void cancelPendingAuthorization() { pending_.reset(); }

    // The redirect back to the app: the state must match, the code is exchanged (with the code
    // verifier) and the ID token checked (signature, issuer, audience, expiry, nonce).
    using TokensDone = std::function<void(std::optional<TokenSet> tokens, std::optional<OidcError> error)>;
    void handleRedirect(const Url& url, TokensDone done);
    // New tokens for a refresh token; the ID token is checked as above, without a nonce.
    void refresh(const std::string& refreshToken, const std::string& clientId, TokensDone done);
    void userinfo(const std::string& accessToken, std::function<void(Json claims, std::optional<OidcError> error)> done);
    void revoke(const std::string& token, const std::string& clientId, Done done);

    // The checks on an ID token; nullopt when it is good. `nonce` null: none expected.
    std::optional<OidcError> validateIdToken(const std::string& idToken, const std::string& clientId,
                                             const std::optional<std::string>& nonce, Json& claims) const;

private:
    struct Pending {
        std::string state, nonce, codeVerifier, redirectUri, clientId;
    };
    void fetchJson(const std::string& method, const std::string& url, const Json* form,
                   const std::optional<std::string>& bearer, std::function<void(Json, std::optional<OidcError>)> done);
    void exchange(const Json& form, const std::string& clientId, const std::optional<std::string>& nonce,
                  const std::string& keepRefreshToken, TokensDone done);

    std::string issuer_;
    std::shared_ptr<http::HttpSession> session_;
    std::optional<ProviderMetadata> metadata_;
    Json jwks_;
    std::optional<Pending> pending_;
};

// A random text of `bytes` random bytes, base64url: states, nonces and code verifiers.
std::string randomToken(size_t bytes = 32);
// The PKCE S256 challenge of a code verifier.
std::string codeChallengeS256(const std::string& verifier);

}  // namespace platform::oidc
