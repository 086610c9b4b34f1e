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

namespace {
// Encodes whole groups of three bytes; `size` is a multiple of 3.
void encodeGroups(const uint8_t* data, size_t size, char* p) {
    for (size_t i = 0; i < size; i += 3) {
        uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
        *p++ = kAlphabet[(v >> 18) & 63];
        *p++ = kAlphabet[(v >> 12) & 63];
        *p++ = kAlphabet[(v >> 6) & 63];
        *p++ = kAlphabet[v & 63];
    }
}
}  // namespace

void base64EncodeAppend(const uint8_t* data, size_t size, std::string& out) {
    // Encoded a block at a time through a small buffer and appended: growing `out` by resize()
    // would first zero-fill megabytes only to overwrite them.
    constexpr size_t kBlock = 3 * 1024;
    char buffer[kBlock / 3 * 4];
    if (out.capacity() - out.size() < (size + 2) / 3 * 4) out.reserve(out.size() + (size + 2) / 3 * 4);
    size_t i = 0;
    for (; i + kBlock <= size; i += kBlock) {
        encodeGroups(data + i, kBlock, buffer);
        out.append(buffer, sizeof buffer);
    }
    const size_t whole = (size - i) / 3 * 3;
    encodeGroups(data + i, whole, buffer);
    char* p = buffer + whole / 3 * 4;
    i += whole;
    const size_t rest = size - i;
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
    out.append(buffer, static_cast<size_t>(p - buffer));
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
    const size_t full = text.size() - (padding ? 4 : 0);
    // Sized once and written through a pointer: large ArrayBuffers decode without per-byte bookkeeping.
    out.resize(full / 4 * 3 + (padding ? 3 - padding : 0));
    uint8_t* o = out.data();
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < full; i += 4) {
        int a = kDecode[in[i]], b = kDecode[in[i + 1]], c = kDecode[in[i + 2]], d = kDecode[in[i + 3]];
        if ((a | b | c | d) < 0) return std::nullopt;
        uint32_t v = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6) | uint32_t(d);
        *o++ = uint8_t(v >> 16);
        *o++ = uint8_t(v >> 8);
        *o++ = uint8_t(v);
    }
    if (padding) {
        const unsigned char* q = in + full;
        int a = kDecode[q[0]], b = kDecode[q[1]];
        if ((a | b) < 0) return std::nullopt;
        if (padding == 2) {
            *o++ = uint8_t((a << 2) | (b >> 4));
        } else {
            int c = kDecode[q[2]];
            if (c < 0) return std::nullopt;
            *o++ = uint8_t((a << 2) | (b >> 4));
            *o++ = uint8_t(((b & 15) << 4) | (c >> 2));
        }
    }
    return out;
}

}  // namespace platform
