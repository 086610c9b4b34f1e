#include "platform/Base64.h"

#include <array>

namespace platform {
namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> makeDecodeTable() {
    std::array<int8_t, 256> table{};
    for (auto& v : table) v = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return table;
}
constexpr auto kDecode = makeDecodeTable();
}  // namespace

void base64EncodeAppend(const uint8_t* data, size_t size, std::string& out) {
    size_t start = out.size();
    out.resize(start + (size + 2) / 3 * 4);
    char* p = out.data() + start;
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
        *p++ = kAlphabet[(v >> 18) & 63];
        *p++ = kAlphabet[(v >> 12) & 63];
        *p++ = kAlphabet[(v >> 6) & 63];
        *p++ = kAlphabet[v & 63];
    }
    size_t rest = size - i;
    if (rest == 1) {
        uint32_t v = uint32_t(data[i]) << 16;
        *p++ = kAlphabet[(v >> 18) & 63];
        *p++ = kAlphabet[(v >> 12) & 63];
        *p++ = '=';
        *p++ = '=';
    } else if (rest == 2) {
        uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8);
        *p++ = kAlphabet[(v >> 18) & 63];
        *p++ = kAlphabet[(v >> 12) & 63];
        *p++ = kAlphabet[(v >> 6) & 63];
        *p++ = '=';
    }
}

std::string base64Encode(const uint8_t* data, size_t size) {
    std::string out;
    base64EncodeAppend(data, size, out);
    return out;
}

std::optional<std::vector<uint8_t>> base64DecodeStrict(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<uint8_t> out;
    if (text.empty()) return out;
    size_t padding = 0;
    if (text.back() == '=') padding = (text[text.size() - 2] == '=') ? 2 : 1;
    out.reserve(text.size() / 4 * 3);
    const size_t full = text.size() - (padding ? 4 : 0);
    for (size_t i = 0; i < full; i += 4) {
        int a = kDecode[static_cast<unsigned char>(text[i])], b = kDecode[static_cast<unsigned char>(text[i + 1])];
        int c = kDecode[static_cast<unsigned char>(text[i + 2])], d = kDecode[static_cast<unsigned char>(text[i + 3])];
        if ((a | b | c | d) < 0) return std::nullopt;
        uint32_t v = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6) | uint32_t(d);
        out.push_back(uint8_t(v >> 16));
        out.push_back(uint8_t(v >> 8));
        out.push_back(uint8_t(v));
    }
    if (padding) {
        const char* q = text.data() + full;
        int a = kDecode[static_cast<unsigned char>(q[0])], b = kDecode[static_cast<unsigned char>(q[1])];
        if ((a | b) < 0) return std::nullopt;
        if (padding == 2) {
            out.push_back(uint8_t((a << 2) | (b >> 4)));
        } else {
            int c = kDecode[static_cast<unsigned char>(q[2])];
            if (c < 0) return std::nullopt;
            out.push_back(uint8_t((a << 2) | (b >> 4)));
            out.push_back(uint8_t(((b & 15) << 4) | (c >> 2)));
        }
    }
    return out;
}

}  // namespace platform
