/*
 * Takes signed tokens apart and checks their RS256 signatures with OpenSSL. parseJwt decodes the
 * three parts and keeps the first two as received; verifyJwtSignature tries that text against the
 * suitable RSA keys of a key set. Parsing alone proves nothing about who made a token, and neither
 * function looks at issuer, audience or expiry, so those remain for the caller.
 */
#include "platform/oidc/Jwt.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

#include "platform/Base64.h"
#include "platform/http/OpenSslPtr.h"

namespace platform::oidc {
namespace {

using http::FreeWith;
using PkeyPtr = std::unique_ptr<EVP_PKEY, FreeWith<EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, FreeWith<EVP_PKEY_CTX_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, FreeWith<EVP_MD_CTX_free>>;
using BnPtr = std::unique_ptr<BIGNUM, FreeWith<BN_free>>;
using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, FreeWith<OSSL_PARAM_BLD_free>>;
using ParamPtr = std::unique_ptr<OSSL_PARAM, FreeWith<OSSL_PARAM_free>>;

// Reads the bytes as a big-endian number, as a JWK writes them: 01 00 01 becomes 65537.
BnPtr bignum(const std::string& bytes) {
    return BnPtr(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()), nullptr));
}

// An RSA public key from a JWK's modulus and exponent.
PkeyPtr rsaKey(const Json& jwk) {
    // Expects a JSON object, which the caller has checked. Missing or non-string members give no
    // key instead of an exception.
    if (!jwk.value("n", Json()).is_string() || !jwk.value("e", Json()).is_string()) return nullptr;
    auto n = base64UrlDecode(jwk["n"].get<std::string>());
    auto e = base64UrlDecode(jwk["e"].get<std::string>());
    if (!n || !e || n->empty() || e->empty()) return nullptr;
    BnPtr bn = bignum(*n), be = bignum(*e);
    // The builder refers to the two numbers until the parameters are made from it, so bn and be
    // have to outlive that step.
    ParamBldPtr bld(OSSL_PARAM_BLD_new());
    if (!bn || !be || !bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, bn.get()) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, be.get()))
        return nullptr;
    ParamPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
        EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
        return nullptr;
    return PkeyPtr(key);
}

bool verifyRs256(EVP_PKEY* key, const std::string& input, const std::string& signature) {
    MdCtxPtr md(EVP_MD_CTX_new());
    // With no padding set, OpenSSL uses PKCS#1 v1.5 for an RSA key, which is what RS256 calls for.
    if (!md || EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, key) <= 0) return false;
    // Just 1 means a match: 0 is a wrong signature and a negative value an error, and both come
    // out as false.
    return EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
}

}  // namespace

std::string base64UrlEncode(const uint8_t* data, size_t size) {
    std::string text = base64Encode(data, size);
    while (!text.empty() && text.back() == '=') text.pop_back();
    // The bytes FB FF encode as "+/8="; without padding and with the two characters swapped they
    // become "-_8".
    for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return text;
}

std::optional<std::string> base64UrlDecode(std::string_view text) {
    std::string standard(text);
    for (char& c : standard) {
        // The standard alphabet and padding are refused first; otherwise they would slip through
        // the mapping below as if they were base64url.
        if (c == '+' || c == '/' || c == '=') return std::nullopt;
        c = c == '-' ? '+' : c == '_' ? '/' : c;
    }
    // A single left-over character carries 6 bits, too few for a byte. Two left over get "==" and
    // three get "=", so "-_8" goes back to "+/8=".
    if (standard.size() % 4 == 1) return std::nullopt;
    while (standard.size() % 4) standard.push_back('=');
    auto bytes = base64DecodeStrict(standard);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

std::optional<Jwt> parseJwt(std::string_view text, std::string& error) {
    const size_t first = text.find('.');
    // npos is carried over when there is no first dot, so one test below covers too few dots, and
    // the second half of it too many.
    const size_t second = first == std::string_view::npos ? first : text.find('.', first + 1);
    if (second == std::string_view::npos || text.find('.', second + 1) != std::string_view::npos) {
        error = "the token is not made of three parts";
        return std::nullopt;
    }
    auto header = base64UrlDecode(text.substr(0, first));
    // For "aa.bbb.c" the dots are at 2 and 6, so the payload starts at 3 and is 6 - 2 - 1 = 3
    // long.
    auto payload = base64UrlDecode(text.substr(first + 1, second - first - 1));
    auto signature = base64UrlDecode(text.substr(second + 1));
    if (!header || !payload || !signature) {
        error = "the token is not base64url";
        return std::nullopt;
    }
    // Parsing without exceptions turns bad JSON into a discarded value, which fails the object
    // test below. The signed text is cut from the input, not written anew, because the signature
    // covers those exact characters.
    Jwt jwt{Json::parse(*header, nullptr, false), Json::parse(*payload, nullptr, false),
            std::string(text.substr(0, second)), std::move(*signature)};
    if (!jwt.header.is_object() || !jwt.claims.is_object()) {
        error = "the token's header or claims are not JSON objects";
        return std::nullopt;
    }
    return jwt;
}

bool verifyJwtSignature(const Jwt& token, const Json& jwks, std::string& error) {
    // Settled before any key is looked at, so the token cannot choose another way of being
    // checked. A missing "alg" fails here too.
    if (token.header.value("alg", Json()) != "RS256") {
        error = "the token is not signed with RS256";
        return false;
    }
    const Json kid = token.header.value("kid", Json());
    const Json keys = jwks.is_object() ? jwks.value("keys", Json()) : Json();
    if (!keys.is_array()) {
        error = "the issuer's key set has no keys";
        return false;
    }
    // A key that is unsuitable or cannot be built is passed over, and the search goes on. A token
    // without a "kid" is tried against every RSA key not marked for another use.
    for (const auto& jwk : keys) {
        if (!jwk.is_object() || jwk.value("kty", Json()) != "RSA") continue;
        if (kid.is_string() && jwk.value("kid", Json()) != kid) continue;
        if (jwk.contains("use") && jwk["use"] != "sig") continue;
        PkeyPtr key = rsaKey(jwk);
        if (key && verifyRs256(key.get(), token.signingInput, token.signature)) return true;
    }
    // Also the answer when no key was suitable, for instance after the issuer has changed its
    // keys.
    error = "the token's signature does not match a key of the issuer";
    return false;
}

}  // namespace platform::oidc
