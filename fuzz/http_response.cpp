// HTTP response bodies with the charset their server declares: decoding never crashes; a body the
// "text" decoder takes becomes valid UTF-8 (it crosses the bridge as a JSON string), a UTF-8 body
// declared as UTF-8 comes through unchanged, and the binary decoder's base64 gives the body back.
#include <glib.h>

#include "FuzzCheck.h"
#include "ResponseSerializers.h"
#include "platform/Base64.h"

using platform::http::HttpResponse;

namespace {
// UTF-8 in the JSON sense: U+0000 is a character like any other (GLib's check refuses it).
bool isUtf8(const std::string& text) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t nul = text.find('\0', start);
        size_t end = nul == std::string::npos ? text.size() : nul;
        if (!g_utf8_validate_len(text.data() + start, end - start, nullptr)) return false;
        start = end + 1;
    }
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The Content-Type value, a line break, then the body; the first byte picks the status.
    if (size < 1) return 0;
    const int statuses[] = {200, 204, 299, 304, 404, 500};
    const int status = statuses[data[0] % 6];
    const auto fields = fuzz::split(fuzz::asText(data + 1, size - 1), '\n', 2);
    HttpResponse response;
    response.url = "https://example.test/data";
    response.statusCode = status;
    response.headers.emplace_back("Content-Type", std::string(fields[0]));
    const std::string body(fields.size() > 1 ? fields[1] : std::string_view());

    auto text = TextResponseSerializer().decode(response, std::string(body));
    if (text.object.is_string()) {
        const auto& decoded = text.object.get_ref<const std::string&>();
        FUZZ_CHECK(isUtf8(decoded), "decoded text is not UTF-8 for \"%s\"",
                   fuzz::shown(fields[0]).c_str());
        const auto declared = TextResponseSerializer::getEncoding(response);
        if (declared == std::optional<std::string>("UTF-8"))
            FUZZ_CHECK(decoded == body, "a UTF-8 body changed on its way through");
    }
    if (text.error && text.error->body.is_string()) {
        const auto& b = text.error->body.get_ref<const std::string&>();
        FUZZ_CHECK(isUtf8(b), "error body is not UTF-8");
    }

    auto binary = BinaryResponseSerializer().decode(response, std::string(body));
    if (binary.object.is_string()) {
        auto bytes = platform::base64DecodeStrict(binary.object.get_ref<const std::string&>());
        FUZZ_CHECK(bytes && std::string(bytes->begin(), bytes->end()) == body, "base64 of the body does not decode back");
    }
    return 0;
}
