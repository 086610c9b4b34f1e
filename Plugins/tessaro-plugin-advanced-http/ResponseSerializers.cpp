/*
 * Decodes response bodies for the page, as UTF-8 text or as Base64. The text path finds the
 * declared charset, converts the bytes and only then looks at the status; the binary path looks at
 * the status first and needs the text helpers only for the body of a failed response. Both report
 * through a TaskOutcome that holds the response and either an object or an error.
 */
#include "ResponseSerializers.h"

#include <glib.h>

#include <array>

#include "platform/Base64.h"

using namespace platform::http;

namespace {
constexpr const char* kUndecodable = "Could not decode response data due to invalid or unknown charset encoding";

// The encodings tried in order, by their iconv names, with the IANA names that stand for them.
struct Candidate {
    const char* iconvName;
    std::array<const char*, 4> names;
};
// Order matters when no charset is declared, because the first encoding that fits wins. ISO-8859-1
// maps all 256 byte values, so the entries after it come into play only when a response declares
// them.
constexpr std::array<Candidate, 6> kCandidates{{
    {"UTF-8", {"utf-8", "utf8", nullptr, nullptr}},
    {"WINDOWS-1252", {"windows-1252", "cp1252", "x-cp1252", nullptr}},
    {"ISO-8859-1", {"iso-8859-1", "iso_8859-1", "latin1", "l1"}},
    {"ISO-8859-2", {"iso-8859-2", "iso_8859-2", "latin2", "l2"}},
    {"ASCII", {"us-ascii", "ascii", "ansi_x3.4-1968", nullptr}},
    {"UTF-16", {"utf-16", nullptr, nullptr, nullptr}},
}};

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// Gives nullopt when the bytes do not fit the encoding. The single byte 0xE9, for example, fails
// as UTF-8 but converts from WINDOWS-1252 to "é". UTF-8 input is only validated and copied; a NUL
// byte makes that validation fail.
std::optional<std::string> convert(const std::string& bytes, const char* from) {
    if (std::string_view(from) == "UTF-8") {
        if (!g_utf8_validate_len(bytes.data(), bytes.size(), nullptr)) return std::nullopt;
        return bytes;
    }
    gsize written = 0;
    GError* error = nullptr;
    gchar* out = g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8", from, nullptr, &written, &error);
    if (!out) {
        g_clear_error(&error);
        return std::nullopt;
    }
    // The length is passed explicitly because the converted text may contain NUL characters.
    std::string text(out, written);
    g_free(out);
    return text;
}
}  // namespace

std::optional<std::string> TextResponseSerializer::getEncoding(const HttpResponse& response) {
    auto declared = response.textEncodingName();
    if (!declared) return std::nullopt;
    std::string name = lower(*declared);
    for (const auto& candidate : kCandidates)
        for (const char* alias : candidate.names)
            if (alias && name == alias) return std::string(candidate.iconvName);
    // A charset the system knows but that is not in the list still counts as declared.
    GIConv probe = g_iconv_open("UTF-8", declared->c_str());
    // g_iconv_open reports failure as -1 cast to the handle type, not as null.
    if (probe == reinterpret_cast<GIConv>(-1)) return std::nullopt;
    g_iconv_close(probe);
    return *declared;
}

std::optional<std::string> TextResponseSerializer::decodeResponseData(const std::string& bytes,
                                                                      const std::optional<std::string>& encoding) {
    for (const auto& candidate : kCandidates) {
        // With a declared encoding only the candidate of that name is tried, without falling back
        // to the others. A name outside the list matches none and ends in nullopt.
        if (encoding && *encoding != candidate.iconvName) continue;
        if (auto text = convert(bytes, candidate.iconvName)) return text;
    }
    return std::nullopt;
}

bool TextResponseSerializer::validateResponse(const HttpResponse& response, const std::string& bytes,
                                              std::optional<std::string>& text, std::optional<HttpError>& error) {
    // Decoding comes before the status check, so the text is ready to become the body of a status
    // error. An empty body skips decoding and leaves text unset.
    if (!bytes.empty()) {
        text = decodeResponseData(bytes, getEncoding(response));
        if (!text) {
            HttpError e;
            e.code = kUrlErrorBadServerResponse;
            e.description = kUndecodable;
            // With the response attached, the plug-in's handleError reports the server's own
            // status next to this message.
            e.response = response;
            e.body = kUndecodable;
            error = std::move(e);
            return false;
        }
    }
    if (!acceptableStatus(response.statusCode)) {
        HttpError e = statusError(response);
        if (text) e.body = *text;
        error = std::move(e);
        return false;
    }
    return true;
}

TaskOutcome TextResponseSerializer::decode(const HttpResponse& response, std::string&& body) const {
    TaskOutcome outcome;
    outcome.response = response;
    std::optional<std::string> text;
    if (!validateResponse(response, body, text, outcome.error)) return outcome;
    if (text) outcome.object = std::move(*text);
    return outcome;
}

TaskOutcome BinaryResponseSerializer::decode(const HttpResponse& response, std::string&& body) const {
    TaskOutcome outcome;
    outcome.response = response;
    if (!acceptableStatus(response.statusCode)) {
        HttpError e = statusError(response);
        if (!body.empty()) {
            // A failed response usually carries a readable message, so it is decoded as text, not
            // Base64. If that fails, the error keeps the body statusError gave it.
            if (auto text = TextResponseSerializer::decodeResponseData(body, TextResponseSerializer::getEncoding(response)))
                e.body = *text;
        }
        outcome.error = std::move(e);
        return outcome;
    }
    outcome.object = platform::base64Encode(reinterpret_cast<const uint8_t*>(body.data()), body.size());
    return outcome;
}
