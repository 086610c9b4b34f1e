/*
 * Plays the provider's side of a sign-in from memory. Authorize stores a code with the client,
 * redirect and challenge it came with; token redeems that code for refresh, access and ID tokens,
 * which userinfo and the refresh grant later look up. Handlers run on the server's threads while a
 * test calls the accessors, so both sides take mutex_. The switches for forged or broken answers
 * are atomics and can be flipped without it.
 */
#include "OidcTestProvider.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <ctime>

#include "platform/oidc/Jwt.h"

namespace tsrtest {
namespace {

using platform::oidc::base64UrlEncode;

// The JWKS answer publishes only the provider key, so a token signed with the foreign one fails
// verification against it, although its header names the same kid.
struct Keys {
    EVP_PKEY* provider = nullptr;
    EVP_PKEY* foreign = nullptr;
};

// Made once per process: key generation is the slow part.
const Keys& keys() {
    // Both keys are made on the first call, and the language makes that safe across threads. They
    // live until the process ends, so callers must not free them, and providers in one process
    // share them.
    static Keys k{EVP_RSA_gen(2048), EVP_RSA_gen(2048)};
    return k;
}

// Returns the number as big-endian bytes without leading zeros, the form a JWK needs for n and e.
// The usual exponent 65537 gives the bytes 01 00 01, which encode as AQAB.
std::string bnBytes(EVP_PKEY* key, const char* name) {
    BIGNUM* bn = nullptr;
    // With bn null on entry, OpenSSL allocates the number, so it has to be freed below.
    EVP_PKEY_get_bn_param(key, name, &bn);
    std::string out(static_cast<size_t>(BN_num_bytes(bn)), '\0');
    BN_bn2bin(bn, reinterpret_cast<unsigned char*>(out.data()));
    BN_free(bn);
    return out;
}

std::string sign(EVP_PKEY* key, const std::string& input) {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    size_t size = 0;
    EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, key);
    // With no buffer this call only reports the largest size the signature can have; the second
    // call signs and sets size to the real length, hence the resize at the end.
    EVP_DigestSign(md, nullptr, &size, reinterpret_cast<const unsigned char*>(input.data()), input.size());
    std::string signature(size, '\0');
    EVP_DigestSign(md, reinterpret_cast<unsigned char*>(signature.data()), &size,
                   reinterpret_cast<const unsigned char*>(input.data()), input.size());
    EVP_MD_CTX_free(md);
    signature.resize(size);
    return signature;
}

// The PKCE challenge for a verifier: the raw 32 digest bytes are encoded, not their hex text. The
// token handler compares the result with the challenge kept from authorize.
std::string s256(const std::string& verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    return base64UrlEncode(digest, sizeof digest);
}

void answerJson(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

}  // namespace

OidcTestProvider::OidcTestProvider() {
    routes();
    // Requests can arrive from here on, so the routes have to be in place first.
    server_.start();
}

// Handlers read the user when a request comes in, so a change between token and userinfo makes the
// two answers describe different users.
void OidcTestProvider::setUser(User user) {
    std::lock_guard lock(mutex_);
    user_ = std::move(user);
}

void OidcTestProvider::setExtraTokenFields(Json fields) {
    std::lock_guard lock(mutex_);
    extraTokenFields_ = std::move(fields);
}

// A null Json until the first authorize request.
Json OidcTestProvider::lastAuthorize() const {
    std::lock_guard lock(mutex_);
    return lastAuthorize_;
}

std::set<std::string> OidcTestProvider::revoked() const {
    std::lock_guard lock(mutex_);
    return revoked_;
}

// Counts the requests that were answered with garbage or an error too.
int OidcTestProvider::tokenRequests() const {
    std::lock_guard lock(mutex_);
    return tokenRequests_;
}

// Signs the claims just as given and ignores forge. The signature covers the encoded header and
// payload joined by the dot, so neither may be encoded again afterwards.
std::string OidcTestProvider::signIdToken(const Json& claims, bool foreign) const {
    const Json header = {{"alg", "RS256"}, {"kid", "test-key"}, {"typ", "JWT"}};
    const std::string input = base64UrlEncode(header.dump()) + "." + base64UrlEncode(claims.dump());
    return input + "." + base64UrlEncode(sign(foreign ? keys().foreign : keys().provider, input));
}

// Reads user_ without locking, so the caller must hold mutex_. The token handler already does, and
// locking again here would deadlock, as the mutex is not recursive.
Json OidcTestProvider::idClaims(const std::string& clientId, const std::optional<std::string>& nonce) const {
    const auto now = static_cast<long long>(std::time(nullptr));
    Json c = {{"iss", issuer()}, {"sub", user_.sub}, {"aud", clientId}, {"iat", now}, {"exp", now + 3600},
              {"email", user_.email}, {"email_verified", true}};
    if (nonce) c["nonce"] = *nonce;
    // Only the forgeries that change claims are applied here; WrongSignature and AlgNone take the
    // default branch and are applied where the token is put together.
    switch (forge.load()) {
        case Forge::WrongAudience: c["aud"] = "someone-else.apps.example"; break;
        // Set even when the authorize request carried no nonce.
        case Forge::WrongNonce: c["nonce"] = "not-the-nonce"; break;
        case Forge::Expired:
            // Both times move back, so the token looks like a normal one-hour token that ran out
            // an hour ago.
            c["iat"] = now - 7200;
            c["exp"] = now - 3600;
            break;
        default: break;
    }
    return c;
}

void OidcTestProvider::routes() {
    auto& s = server_.server();
    s.Get("/.well-known/openid-configuration", [this](const httplib::Request&, httplib::Response& res) {
        // Sent with the default status 200, so a client can notice the failure only from the body.
        if (discoveryGarbage) return res.set_content("<html>not here</html>", "text/html");
        answerJson(res, 200,
                   {{"issuer", issuer()},
                    {"authorization_endpoint", server_.url("/authorize")},
                    {"token_endpoint", server_.url("/token")},
                    {"userinfo_endpoint", server_.url("/userinfo")},
                    {"jwks_uri", server_.url("/jwks")},
                    {"revocation_endpoint", server_.url("/revoke")},
                    {"response_types_supported", {"code"}},
                    {"code_challenge_methods_supported", {"S256"}},
                    {"id_token_signing_alg_values_supported", {"RS256"}}});
    });
    s.Get("/jwks", [](const httplib::Request&, httplib::Response& res) {
        EVP_PKEY* key = keys().provider;
        answerJson(res, 200,
                   {{"keys",
                     {{{"kty", "RSA"}, {"kid", "test-key"}, {"use", "sig"}, {"alg", "RS256"},
                       {"n", base64UrlEncode(bnBytes(key, OSSL_PKEY_PARAM_RSA_N))},
                       {"e", base64UrlEncode(bnBytes(key, OSSL_PKEY_PARAM_RSA_E))}}}}});
    });
    s.Get("/authorize", [this](const httplib::Request& req, httplib::Response& res) {
        Json params = Json::object();
        for (const auto& [k, v] : req.params) params[k] = v;
        std::lock_guard lock(mutex_);
        // Recorded before the checks, so a test can also inspect a request that was refused.
        lastAuthorize_ = params;
        const std::string redirect = params.value("redirect_uri", "");
        if (params.value("response_type", "") != "code" || params.value("code_challenge_method", "") != "S256" ||
            !params.contains("code_challenge") || redirect.empty())
            return answerJson(res, 400, {{"error", "invalid_request"}});
        const std::string code = "code-" + std::to_string(++serial_);
        // A missing nonce or audience is stored as null; the token handler tells the cases apart
        // with is_string.
        codes_[code] = {{"client_id", params.value("client_id", "")}, {"redirect_uri", redirect},
                        {"nonce", params.contains("nonce") ? params["nonce"] : Json()},
                        {"challenge", params["code_challenge"]}, {"audience", params.contains("audience") ? params["audience"] : Json()}};
        std::string location = redirect + (redirect.find('?') == std::string::npos ? "?" : "&") + "code=" + code;
        if (params.contains("state")) location += "&state=" + httplib::detail::encode_query_param(params["state"].get<std::string>());
        res.status = 302;
        res.set_header("Location", location);
    });
    s.Post("/token", [this](const httplib::Request& req, httplib::Response& res) {
        // Held for the whole request, so looking up a code and erasing it is one step and two
        // requests cannot redeem the same code.
        std::lock_guard lock(mutex_);
        ++tokenRequests_;
        // Garbage wins over tokenStatus. Both return before the code is touched, so the same code
        // can still be redeemed once the switch is reset.
        if (tokenGarbage) return res.set_content("garbage{", "application/json");
        if (tokenStatus != 200) return answerJson(res, tokenStatus, {{"error", "server_error"}});
        const std::string grant = req.get_param_value("grant_type");
        const std::string clientId = req.get_param_value("client_id");
        std::optional<std::string> nonce;
        Json answer = {{"token_type", "Bearer"}, {"expires_in", 3600}};
        if (grant == "authorization_code") {
            const std::string code = req.get_param_value("code");
            if (!codes_.contains(code)) return answerJson(res, 400, {{"error", "invalid_grant"}});
            Json c = codes_[code];
            // Erased before the checks: a code works once, and a wrong client, redirect or
            // verifier uses it up as well.
            codes_.erase(code);
            if (c["client_id"] != clientId || c["redirect_uri"] != req.get_param_value("redirect_uri") ||
                c["challenge"] != s256(req.get_param_value("code_verifier")))
                return answerJson(res, 400, {{"error", "invalid_grant"}});
            if (c["nonce"].is_string()) nonce = c["nonce"].get<std::string>();
            // Codes and tokens draw on one counter. On a new provider the first sign-in gives
            // code-1, then refresh-2, server-code-2 if an audience was asked for, and access-3.
            const std::string refresh = "refresh-" + std::to_string(++serial_);
            refreshTokens_[refresh] = clientId;
            answer["refresh_token"] = refresh;
            if (c["audience"].is_string()) answer["server_code"] = "server-code-" + std::to_string(serial_);
            // Extra fields can replace those set so far, such as expires_in, but not access_token
            // or id_token, which are written later. A refresh answer does not get them.
            for (auto& [k, v] : extraTokenFields_.items()) answer[k] = v;
        } else if (grant == "refresh_token") {
            const std::string refresh = req.get_param_value("refresh_token");
            // The contains test comes first because indexing a missing key would insert it. A
            // refresh token stays usable after this, no new one is issued, and the nonce stays
            // unset.
            if (!refreshTokens_.contains(refresh) || revoked_.count(refresh) || refreshTokens_[refresh] != clientId)
                return answerJson(res, 400, {{"error", "invalid_grant"}});
        } else {
            return answerJson(res, 400, {{"error", "unsupported_grant_type"}});
        }
        const std::string access = "access-" + std::to_string(++serial_);
        accessTokens_.insert(access);
        answer["access_token"] = access;
        Json claims = idClaims(clientId, nonce);
        if (forge == Forge::AlgNone) {
            // The final dot leaves an empty signature, so the token still has three parts.
            answer["id_token"] = base64UrlEncode(Json({{"alg", "none"}}).dump()) + "." + base64UrlEncode(claims.dump()) + ".";
        } else {
            const Json header = {{"alg", "RS256"}, {"kid", "test-key"}, {"typ", "JWT"}};
            const std::string input = base64UrlEncode(header.dump()) + "." + base64UrlEncode(claims.dump());
            answer["id_token"] =
                input + "." + base64UrlEncode(sign(forge == Forge::WrongSignature ? keys().foreign : keys().provider, input));
        }
        answerJson(res, 200, answer);
    });
    s.Get("/userinfo", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        const std::string auth = req.get_header_value("Authorization");
        // The prefix with its space is 7 characters long, so substr(7) is the bare token.
        if (auth.rfind("Bearer ", 0) != 0 || !accessTokens_.count(auth.substr(7)))
            return answerJson(res, 401, {{"error", "invalid_token"}});
        Json info = {{"sub", user_.sub}, {"email", user_.email}};
        // Unset fields are left out of the answer instead of being sent as null.
        if (user_.name) info["name"] = *user_.name;
        if (user_.givenName) info["given_name"] = *user_.givenName;
        if (user_.familyName) info["family_name"] = *user_.familyName;
        if (user_.picture) info["picture"] = *user_.picture;
        answerJson(res, 200, info);
    });
    s.Post("/revoke", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        // Unknown tokens are accepted too. The set is consulted by the refresh grant, not by
        // userinfo.
        revoked_.insert(req.get_param_value("token"));
        res.status = 200;
    });
}

}  // namespace tsrtest
