// Base64 from the page (ArrayBuffer arguments): the vector decoder, the word-at-a-time decoder
// and the group decoder give the same bytes as a plain reference, or all refuse.
#include <cstdint>
#include <optional>
#include <vector>

#include "FuzzCheck.h"
#include "platform/Base64.h"

namespace {
// Read straight from the alphabet's definition: groups of four characters, the last group may end
// in "=" or "==", and nothing else is accepted. Bits below the last whole byte are ignored.
std::optional<std::vector<uint8_t>> referenceDecode(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int padding = 0;
        if (last && text[i + 3] == '=') padding = text[i + 2] == '=' ? 2 : 1;
        uint32_t bits = 0;
        for (int k = 0; k < 4; ++k) {
            int v = k < 4 - padding ? value(text[i + k]) : 0;
            if (v < 0) return std::nullopt;
            bits = bits << 6 | static_cast<uint32_t>(v);
        }
        out.push_back(static_cast<uint8_t>(bits >> 16));
        if (padding < 2) out.push_back(static_cast<uint8_t>(bits >> 8));
        if (padding < 1) out.push_back(static_cast<uint8_t>(bits));
    }
    return out;
}

const char* describe(const std::optional<std::vector<uint8_t>>& r) { return r ? "bytes" : "refusal"; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = fuzz::asText(data, size);
    const auto expected = referenceDecode(text);
    for (auto path : {platform::Base64Path::Vector, platform::Base64Path::Words, platform::Base64Path::Groups}) {
        const auto got = platform::base64DecodeStrictUsing(text, path);
        FUZZ_CHECK(got == expected, "path %d gave %s, the reference %s, for \"%s\"", static_cast<int>(path),
                   describe(got), describe(expected), fuzz::shown(text).c_str());
    }
    // What decodes encodes back to the same text where no low bits were dropped.
    if (expected) {
        const std::string again = platform::base64Encode(*expected);
        FUZZ_CHECK(platform::base64DecodeStrict(again) == expected, "round trip of \"%s\"", fuzz::shown(text).c_str());
    }
    return 0;
}
