// URLs from the page, config.xml and open-URL requests: a parsed URL written out as text parses
// back to the same URL, and so does every URL that resolving a reference against it gives.
#include "FuzzCheck.h"
#include "platform/Url.h"

namespace {
void checkStable(const platform::Url& url, std::string_view input) {
    const std::string text = url.absoluteString();
    const auto again = platform::Url::parse(text);
    FUZZ_CHECK(again, "\"%s\" (from \"%s\") does not parse back", fuzz::shown(text).c_str(), fuzz::shown(input).c_str());
    FUZZ_CHECK(again->absoluteString() == text, "\"%s\" reads back as \"%s\"", fuzz::shown(text).c_str(),
               fuzz::shown(again->absoluteString()).c_str());
    FUZZ_CHECK(again->scheme() == url.scheme() && again->hasAuthority() == url.hasAuthority() &&
                   again->user() == url.user() && again->host() == url.host() && again->port() == url.port() &&
                   again->rawPath() == url.rawPath() && again->query() == url.query() &&
                   again->fragment() == url.fragment(),
               "the parts of \"%s\" change on reading it back", fuzz::shown(text).c_str());
    // The decoded path never holds more than what was written.
    FUZZ_CHECK(url.path().size() <= url.rawPath().size(), "decoded path longer than \"%s\"",
               fuzz::shown(url.rawPath()).c_str());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A base URL, and after the first line break a reference to resolve against it.
    const auto fields = fuzz::split(fuzz::asText(data, size), '\n', 2);
    const auto base = platform::Url::parse(fields[0]);
    if (!base) return 0;
    checkStable(*base, fields[0]);
    if (fields.size() > 1) {
        if (auto resolved = base->resolve(fields[1])) checkStable(*resolved, fields[1]);
    }
    // Encoding a decoded path gives a path that decodes to the same text.
    const std::string decoded = base->path();
    FUZZ_CHECK(platform::percentDecode(platform::percentEncode(decoded, platform::UrlCharset::Path)) == decoded,
               "percent-encoding of \"%s\" does not decode back", fuzz::shown(decoded).c_str());
    return 0;
}
