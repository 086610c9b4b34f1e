// A local OpenID Connect provider for tests, on 127.0.0.1 with an ephemeral port: discovery,
// authorize (approves at once and redirects with a code), token (authorization code with PKCE,
// refresh), JWKS, userinfo and revoke. ID tokens are signed RS256 with a key made at test time;
// a test can make it forge tokens or answer badly.
#pragma once
#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "HttpTestServer.h"
#include "platform/Json.h"

namespace tsrtest {

class OidcTestProvider {
public:
    OidcTestProvider();

    std::string issuer() const { return server_.url(""); }

    struct User {
        std::string sub = "1234567890";
        std::string email = "ada@example.org";
        std::optional<std::string> name = "Ada Lovelace";
        std::optional<std::string> givenName = "Ada";
        std::optional<std::string> familyName = "Lovelace";
        std::optional<std::string> picture = "https://pictures.example.org/ada.png";
    };
    void setUser(User user);

    // What the token endpoint does wrong, or how it answers.
    enum class Forge { None, WrongSignature, WrongAudience, WrongNonce, Expired, AlgNone };
    std::atomic<Forge> forge{Forge::None};
    std::atomic<int> tokenStatus{200};    // another status answers an error
    std::atomic<bool> tokenGarbage{false};  // a body that is not JSON
    std::atomic<bool> discoveryGarbage{false};
    // Extra fields of the token answer (Apple's "user", say).
    void setExtraTokenFields(Json fields);

    // The parameters of the last authorize request; the tokens revoked; the access tokens given.
    Json lastAuthorize() const;
    std::set<std::string> revoked() const;
    int tokenRequests() const;

    // An ID token signed with the provider's key (or, with `foreign`, another key).
    std::string signIdToken(const Json& claims, bool foreign = false) const;

private:
    void routes();
    Json idClaims(const std::string& clientId, const std::optional<std::string>& nonce) const;

    mutable std::mutex mutex_;
    User user_;
    Json extraTokenFields_ = Json::object();
    Json lastAuthorize_;
    Json codes_ = Json::object();   // code -> {client_id, redirect_uri, nonce, challenge, audience}
    Json refreshTokens_ = Json::object();  // refresh token -> client_id
    std::set<std::string> accessTokens_;
    std::set<std::string> revoked_;
    int tokenRequests_ = 0;
    int serial_ = 0;
    // Last, so destroyed first: its handler threads are joined before the state they use goes.
    HttpTestServer server_;
};

}  // namespace tsrtest
