/*
 * Signs users in with one OpenID Connect issuer. discover fills metadata_ and jwks_, which the
 * later steps read; authorizationURL then stores a Pending with fresh one-time values, and
 * handleRedirect matches the answer against it and hands the code to exchange. refresh joins the
 * same path at exchange, so both kinds of token answer pass validateIdToken before a caller sees
 * them. JSON requests go through fetchJson. Callbacks that need the client hold it weakly, so a
 * caller must keep it alive to get its answer.
 */
#include "platform/oidc/OidcClient.h"

#include <glib.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include "platform/Dispatch.h"
#include "platform/http/HttpSession.h"
#include "platform/http/RequestBody.h"
#include "platform/oidc/Jwt.h"

namespace platform::oidc {
namespace {

// Leeway for clocks that disagree a little.
constexpr double kClockSkew = 60;

// The default for failures at the provider's end; callers that can tell a cancel, a network fault
// or a state mismatch apart build their OidcError directly.
OidcError providerError(std::string description) { return {OidcError::kProvider, std::move(description)}; }

// Takes a body delivered either as raw bytes or as text. Other kinds give an empty string, which
// does not parse as JSON, so fetchJson treats it like garbage.
std::string textOf(const Json& body) {
    if (body.is_binary()) return std::string(body.get_binary().begin(), body.get_binary().end());
    if (body.is_string()) return body.get<std::string>();
    return {};
}

// A member of the wrong type counts as absent, so a number where a string belongs leads to the
// caller's "lacks" error and not to a JSON type exception.
std::optional<std::string> stringMember(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Keeps only the unreserved characters and writes every other byte as a percent sign and two hex
// digits. A space becomes %20, a slash (0x2F) becomes %2F, and a two-byte UTF-8 letter becomes two
// escapes. The loop variable must stay unsigned: a negative char would index before the start of
// hex.
std::string formEscape(const std::string& text) {
    std::string out;
    static const char* hex = "0123456789ABCDEF";
    for (unsigned char c : text) {
        if (g_ascii_isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

// The default of 32 bytes needs 43 base64url characters, the shortest code verifier PKCE accepts,
// so a smaller default would not do for verifiers.
std::string randomToken(size_t bytes) {
    std::vector<uint8_t> data(bytes);
    if (RAND_bytes(data.data(), static_cast<int>(data.size())) != 1) {
        for (auto& b : data) b = static_cast<uint8_t>(g_random_int_range(0, 256));
    }
    return base64UrlEncode(data.data(), data.size());
}

// Hashes the verifier's text as it is later sent, not the random bytes behind it, and encodes the
// raw 32-byte digest, not its hex form. The provider repeats this sum on the code_verifier it
// receives, so either change would make the exchange fail.
std::string codeChallengeS256(const std::string& verifier) {
    uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const uint8_t*>(verifier.data()), verifier.size(), digest);
    return base64UrlEncode(digest, sizeof digest);
}

// The client has to be owned by a shared_ptr: the methods take weak_from_this, and without such an
// owner the lock in their callbacks fails and the caller's callback is not run.
std::shared_ptr<OidcClient> OidcClient::create(std::string issuer) { return std::make_shared<OidcClient>(std::move(issuer)); }

// Trailing slashes are cut off once here so that the discovery path can be appended with its own
// slash, and so that discover and validateIdToken can compare issuers after cutting theirs the
// same way.
OidcClient::OidcClient(std::string issuer) : issuer_(std::move(issuer)), session_(http::HttpSession::create()) {
    while (!issuer_.empty() && issuer_.back() == '/') issuer_.pop_back();
    session_->requestSerializer->setTimeoutInterval(30);
}

// Sends one request and reports either a JSON object with no error, or a null Json with an error.
// Callers rely on the object: they call value() on it, which throws on other JSON types. The form
// is encoded into the body before this returns, so a pointer to a caller's local is enough.
void OidcClient::fetchJson(const std::string& method, const std::string& url, const Json* form,
                           const std::optional<std::string>& bearer, std::function<void(Json, std::optional<OidcError>)> done) {
    http::HttpRequest request;
    try {
        request = session_->requestSerializer->requestWithMethod(method, url, nullptr);
    } catch (const http::RequestError& e) {
        // Posted to the main queue so that done does not run before fetchJson has returned. The
        // message is copied because the exception is gone by then.
        dispatchMain([done, what = std::string(e.what())] { done(nullptr, providerError("Bad provider URL: " + what)); });
        return;
    }
    http::setHeader(request.headers, "Accept", "application/json");
    if (bearer) http::setHeader(request.headers, "Authorization", "Bearer " + *bearer);
    if (form) {
        std::string body;
        for (auto& [key, value] : form->items()) {
            if (!body.empty()) body += '&';
            // Non-string values go in as their JSON text, so a number 5 is sent as 5 and true as
            // true.
            body += formEscape(key) + "=" + formEscape(value.is_string() ? value.get<std::string>() : value.dump());
        }
        http::setHeader(request.headers, "Content-Type", "application/x-www-form-urlencoded");
        request.body = std::make_shared<http::MemoryBody>(std::move(body));
    }
    session_->taskWithRequest(
        std::move(request),
        [done](const std::shared_ptr<http::HttpTask>&, const http::HttpResponse& response, Json&& body) {
            // The last argument turns parse exceptions off. Bad input yields a discarded value,
            // which fails is_object just as an array or a bare string does.
            Json parsed = Json::parse(textOf(body), nullptr, false);
            if (!parsed.is_object()) {
                done(nullptr, providerError("The provider's answer is not JSON (status " +
                                            std::to_string(response.statusCode) + ")"));
                return;
            }
            done(std::move(parsed), std::nullopt);
        },
        [done](const std::shared_ptr<http::HttpTask>&, const http::HttpError& error) {
            // Without a response the provider was not heard from, so this is a cancel or a network
            // error. With one, whatever its status, the error is kProvider.
            if (!error.response) {
                done(nullptr, OidcError{error.cancelled() ? OidcError::kCancelled : OidcError::kNetwork, error.description});
                return;
            }
            // An OAuth error answer names the error; anything else is the status.
            Json parsed = Json::parse(textOf(error.body), nullptr, false);
            // Status 400 with error "invalid_grant" and description "expired" reads "The provider
            // answered with status 400: invalid_grant (expired)". An HTML error page leaves the
            // status alone.
            std::string what = "The provider answered with status " + std::to_string(error.response->statusCode);
            if (parsed.is_object() && stringMember(parsed, "error")) {
                what += ": " + *stringMember(parsed, "error");
                if (auto d = stringMember(parsed, "error_description")) what += " (" + *d + ")";
            }
            done(nullptr, providerError(what));
        });
}

// Fetches the discovery document, then the key set it points to. Concurrent first calls each do
// their own fetch; later ones are answered from the cache, still through the main queue, so done
// does not run inside the call.
void OidcClient::discover(Done done) {
    if (metadata_ && jwks_.is_object()) {
        dispatchMain([done] { done(std::nullopt); });
        return;
    }
    std::weak_ptr<OidcClient> weak = weak_from_this();
    fetchJson("GET", issuer_ + "/.well-known/openid-configuration", nullptr, std::nullopt,
              [weak, done](Json doc, std::optional<OidcError> error) {
                  auto self = weak.lock();
                  if (!self) return;
                  if (error) return done(error);
                  ProviderMetadata m;
                  // These four are required because sign-in cannot work without them. The userinfo
                  // and revocation endpoints may be missing; userinfo and revoke deal with that
                  // when called.
                  auto issuer = stringMember(doc, "issuer");
                  auto authorization = stringMember(doc, "authorization_endpoint");
                  auto token = stringMember(doc, "token_endpoint");
                  auto jwks = stringMember(doc, "jwks_uri");
                  if (!issuer || !authorization || !token || !jwks)
                      return done(providerError("The provider's discovery document lacks an endpoint"));
                  // The document must be the issuer's own.
                  std::string own = *issuer;
                  while (!own.empty() && own.back() == '/') own.pop_back();
                  if (own != self->issuer_) return done(providerError("The discovery document names another issuer"));
                  m = {*issuer, *authorization, *token, *jwks, stringMember(doc, "userinfo_endpoint"),
                       stringMember(doc, "revocation_endpoint")};
                  self->fetchJson("GET", m.jwksUri, nullptr, std::nullopt,
                                  [weak, done, m](Json keys, std::optional<OidcError> error) {
                                      auto self = weak.lock();
                                      if (!self) return;
                                      if (error) return done(error);
                                      if (!keys.value("keys", Json()).is_array())
                                          return done(providerError("The provider's key set has no keys"));
                                      // Both are stored together, only after the keys have
                                      // arrived, so metadata_ being set implies a key set to check
                                      // signatures with. Storing the metadata earlier would let a
                                      // sign-in start without keys.
                                      self->metadata_ = m;
                                      self->jwks_ = std::move(keys);
                                      done(std::nullopt);
                                  });
              });
}

// Gives nullopt until discover has succeeded. Only the hash of the code verifier goes into the
// URL; the verifier itself stays in pending_ until the exchange.
std::optional<std::string> OidcClient::authorizationURL(const AuthorizationRequest& request) {
    if (!metadata_) return std::nullopt;
    // Filled by position, so the order must follow Pending's fields: state, nonce, codeVerifier,
    // redirectUri, clientId. The first three share a type, and a swap would compile.
    Pending p{randomToken(), randomToken(), randomToken(), request.redirectUri, request.clientId};
    std::string scope;
    // Scopes are joined by single spaces: "openid" and "email" become "openid email", escaped
    // below as openid%20email.
    for (const auto& s : request.scopes) scope += (scope.empty() ? "" : " ") + s;
    std::vector<std::pair<std::string, std::string>> params = {
        {"response_type", "code"},     {"client_id", request.clientId},
        {"redirect_uri", request.redirectUri}, {"scope", scope},
        {"state", p.state},            {"nonce", p.nonce},
        {"code_challenge", codeChallengeS256(p.codeVerifier)}, {"code_challenge_method", "S256"}};
    if (request.loginHint) params.emplace_back("login_hint", *request.loginHint);
    // Extra parameters are appended, not merged: one that repeats a name above would appear twice
    // in the URL.
    for (const auto& [k, v] : request.extraParameters) params.emplace_back(k, v);
    std::string url = metadata_->authorizationEndpoint;
    // The endpoint may already carry a query of its own, which the parameters then extend.
    url += url.find('?') == std::string::npos ? '?' : '&';
    for (size_t i = 0; i < params.size(); ++i)
        url += (i ? "&" : "") + formEscape(params[i].first) + "=" + formEscape(params[i].second);
    pending_ = std::move(p);
    return url;
}

// Matches the answer to the waiting sign-in, then trades its code for tokens. Failures found here
// are posted to the main queue rather than reported inside the call.
void OidcClient::handleRedirect(const Url& url, TokensDone done) {
    auto fail = [done](OidcError error) { dispatchMain([done, error] { done(std::nullopt, error); }); };
    if (!pending_) return fail({OidcError::kStateMismatch, "No sign-in is waiting for this answer"});
    // The answer may come in the query or, with some response modes, the fragment.
    std::string query = url.query().value_or(url.fragment().value_or(""));
    GHashTable* table = g_uri_parse_params(query.c_str(), -1, "&", G_URI_PARAMS_NONE, nullptr);
    auto param = [table](const char* name) -> std::optional<std::string> {
        if (!table) return std::nullopt;
        auto* v = static_cast<const char*>(g_hash_table_lookup(table, name));
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    auto state = param("state"), code = param("code"), error = param("error"), description = param("error_description");
    // The table owns the strings, so it can go only after param has copied the values out. A query
    // that does not parse gives no table, hence no state, and ends as a state mismatch.
    if (table) g_hash_table_unref(table);
    Pending p = *pending_;
    // Checked before pending_ is cleared, so a stray redirect with a wrong state does not end the
    // sign-in that is still waiting.
    if (!state || *state != p.state) return fail({OidcError::kStateMismatch, "The sign-in answer does not belong to this sign-in"});
    // From here the state is used up, whether the answer holds a code or an error; the same
    // redirect delivered again finds nothing waiting.
    pending_.reset();
    if (error) {
        // A refusal by the user is reported as a cancel, so callers can treat it like a closed
        // sheet.
        if (*error == "access_denied") return fail({OidcError::kCancelled, "The user canceled the sign-in flow."});
        return fail(providerError("The provider refused: " + *error + (description ? " (" + *description + ")" : "")));
    }
    if (!code) return fail(providerError("The sign-in answer has no authorization code"));
    // The redirect URI and client come from the stored request, because the provider requires the
    // same values the code was issued for.
    Json form = {{"grant_type", "authorization_code"}, {"code", *code},   {"redirect_uri", p.redirectUri},
                 {"client_id", p.clientId},            {"code_verifier", p.codeVerifier}};
    exchange(form, p.clientId, p.nonce, "", std::move(done));
}

// Needs no earlier sign-in in this process, since discover runs first. The old refresh token goes
// along to exchange as the one to keep if the answer brings none.
void OidcClient::refresh(const std::string& refreshToken, const std::string& clientId, TokensDone done) {
    Json form = {{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}, {"client_id", clientId}};
    std::weak_ptr<OidcClient> weak = weak_from_this();
    discover([weak, form, clientId, refreshToken, done](const std::optional<OidcError>& error) {
        auto self = weak.lock();
        if (!self) return;
        if (error) return done(std::nullopt, error);
        self->exchange(form, clientId, std::nullopt, refreshToken, done);
    });
}

// Posts a grant to the token endpoint and builds the TokenSet. It is handed over only when the ID
// token has passed its checks; a failure yields no tokens at all.
void OidcClient::exchange(const Json& form, const std::string& clientId, const std::optional<std::string>& nonce,
                          const std::string& keepRefreshToken, TokensDone done) {
    if (!metadata_) return done(std::nullopt, providerError("The provider is not known yet"));
    std::weak_ptr<OidcClient> weak = weak_from_this();
    fetchJson("POST", metadata_->tokenEndpoint, &form, std::nullopt,
              [weak, clientId, nonce, keepRefreshToken, done](Json answer, std::optional<OidcError> error) {
                  auto self = weak.lock();
                  if (!self) return;
                  if (error) return done(std::nullopt, error);
                  TokenSet tokens;
                  auto id = stringMember(answer, "id_token");
                  auto access = stringMember(answer, "access_token");
                  if (!id || !access) return done(std::nullopt, providerError("The token answer lacks a token"));
                  if (auto invalid = self->validateIdToken(*id, clientId, nonce, tokens.claims))
                      return done(std::nullopt, invalid);
                  tokens.idToken = *id;
                  tokens.accessToken = *access;
                  // A refresh answer may leave the refresh token out: the old one stays good.
                  tokens.refreshToken = stringMember(answer, "refresh_token").value_or(keepRefreshToken);
                  // The lifetime is relative, so it is added to the current time in seconds: 3600
                  // received at 1,700,000,000 gives 1,700,003,600. Without a number, expiresAt
                  // stays 0.
                  if (answer.value("expires_in", Json()).is_number())
                      tokens.expiresAt = wallMillis() / 1000 + answer["expires_in"].get<double>();
                  // Moved last, because the lines above still read from answer.
                  tokens.response = std::move(answer);
                  done(std::move(tokens), std::nullopt);
              });
}

// The signature is checked before any claim is read, and the out parameter is written only once
// every check has passed, so a rejected token leaves it untouched.
std::optional<OidcError> OidcClient::validateIdToken(const std::string& idToken, const std::string& clientId,
                                                     const std::optional<std::string>& nonce, Json& claims) const {
    auto invalid = [](const std::string& why) { return OidcError{OidcError::kInvalidToken, "Invalid ID token: " + why}; };
    std::string error;
    auto jwt = parseJwt(idToken, error);
    if (!jwt) return invalid(error);
    if (!verifyJwtSignature(*jwt, jwks_, error)) return invalid(error);
    const Json& c = jwt->claims;
    // A missing or non-string issuer is compared as an empty string instead of throwing.
    std::string iss = c.value("iss", Json("")).is_string() ? c["iss"].get<std::string>() : "";
    while (!iss.empty() && iss.back() == '/') iss.pop_back();
    if (iss != issuer_) return invalid("it comes from another issuer");
    const Json aud = c.value("aud", Json());
    // The audience may be one string or an array, so both forms are tried.
    bool forUs = aud == clientId;
    if (aud.is_array())
        for (const auto& a : aud) forUs = forUs || a == clientId;
    if (!forUs) return invalid("it is meant for another client");
    // With several audiences, being listed is not enough: for client "a", the audience ["a", "b"]
    // with azp "b" is refused, and so is a missing azp.
    if (aud.is_array() && aud.size() > 1 && c.value("azp", Json()) != clientId) return invalid("it was given to another party");
    const double now = wallMillis() / 1000;
    // The expiry is required. With exp 1000 the token passes up to 1060 and fails at 1061.
    if (!c.value("exp", Json()).is_number() || c["exp"].get<double>() + kClockSkew < now) return invalid("it has expired");
    // The issue time is optional but may lie at most 60 seconds ahead: iat 1000 passes from 940
    // on.
    if (c.value("iat", Json()).is_number() && c["iat"].get<double>() - kClockSkew > now) return invalid("it is issued in the future");
    // A token without a nonce yields null here, which differs from the expected text and is
    // refused. Refreshes pass nullopt and skip this.
    if (nonce && c.value("nonce", Json()) != *nonce) return invalid("its nonce is not this sign-in's");
    if (!c.value("sub", Json()).is_string()) return invalid("it names no subject");
    claims = c;
    return std::nullopt;
}

// No known userinfo endpoint is not an error: the caller gets an empty object and must expect
// claims to be absent.
void OidcClient::userinfo(const std::string& accessToken, std::function<void(Json, std::optional<OidcError>)> done) {
    if (!metadata_ || !metadata_->userinfoEndpoint) return dispatchMain([done] { done(Json::object(), std::nullopt); });
    fetchJson("GET", *metadata_->userinfoEndpoint, nullptr, accessToken, std::move(done));
}

// Uses the session directly because fetchJson would report an empty success answer as an error.
void OidcClient::revoke(const std::string& token, const std::string& clientId, Done done) {
    std::weak_ptr<OidcClient> weak = weak_from_this();
    discover([weak, token, clientId, done](const std::optional<OidcError>& error) {
        auto self = weak.lock();
        if (!self) return;
        if (error) return done(error);
        // metadata_ can be dereferenced because discover reports success only when it is set.
        if (!self->metadata_->revocationEndpoint) return done(providerError("The provider offers no revocation"));
        Json form = {{"token", token}, {"client_id", clientId}};
        // A revocation answers 200 with any body (often none).
        http::HttpRequest request;
        try {
            request = self->session_->requestSerializer->requestWithMethod("POST", *self->metadata_->revocationEndpoint, &form);
        } catch (const http::RequestError& e) {
            return done(providerError(e.what()));
        }
        self->session_->taskWithRequest(
            std::move(request), [done](const auto&, const http::HttpResponse&, Json&&) { done(std::nullopt); },
            [done](const auto&, const http::HttpError& e) { done(providerError(e.description)); });
    });
}

}  // namespace platform::oidc
