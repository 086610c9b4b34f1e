// Signed JSON Web Tokens (the ID tokens of OpenID Connect): parsing, base64url, and the RS256
// signature checked against the issuer's JSON Web Key Set with OpenSSL.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Json.h"

namespace platform::oidc {

std::string base64UrlEncode(const uint8_t* data, size_t size);
inline std::string base64UrlEncode(std::string_view text) {
    return base64UrlEncode(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}
std::optional<std::string> base64UrlDecode(std::string_view text);

struct Jwt {
    Json header;
    Json claims;
    std::string signingInput;  // header.payload, as received
    std::string signature;     // raw bytes
};

// nullopt (with the reason in `error`) when the text is not three base64url parts of JSON objects.
std::optional<Jwt> parseJwt(std::string_view text, std::string& error);
// Whether the token carries a valid RS256 signature of a key of the set (by "kid" when the token
// names one). Any other algorithm ("none" included) is refused.
bool verifyJwtSignature(const Jwt& token, const Json& jwks, std::string& error);

}  // namespace platform::oidc
