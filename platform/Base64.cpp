#include "platform/Base64.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/Memory.h"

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

// Per-position tables of the word decoder: each character's bits placed where they land in the
// three output bytes of a little-endian word; characters outside the alphabet give kBadWord,
// which no valid group reaches.
constexpr uint32_t kBadWord = 0x01000000;
constexpr std::array<uint32_t, 256> makeWordTable(int position) {
    std::array<uint32_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const int v = kDecode[c];
        if (v < 0) {
            table[c] = kBadWord;
            continue;
        }
        const auto u = static_cast<uint32_t>(v);
        switch (position) {
            case 0: table[c] = u << 2; break;
            case 1: table[c] = (u >> 4) | ((u & 15) << 12); break;
            case 2: table[c] = ((u >> 2) << 8) | ((u & 3) << 22); break;
            default: table[c] = u << 16; break;
        }
    }
    return table;
}
constexpr auto kDecode0 = makeWordTable(0);
constexpr auto kDecode1 = makeWordTable(1);
constexpr auto kDecode2 = makeWordTable(2);
constexpr auto kDecode3 = makeWordTable(3);

#if defined(__x86_64__)
// 32 characters at a time with AVX2: classify each byte by its nibbles (any byte outside the
// alphabet, '=' included, is caught), shift it to its 6-bit value, then pack 32 values into 24
// bytes. Decodes whole blocks while 32 bytes may be stored at `out` (8 of them overwritten later);
// answers how many characters it consumed, or nullopt at a character outside the alphabet.
__attribute__((target("avx2"))) std::optional<size_t> decodeBlocksAvx2(const unsigned char* in, size_t length,
                                                                         uint8_t* out, size_t outRoom) {
    const __m256i lutLo = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                           0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                           0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i lutHi = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                           0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                           0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i lutRoll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                                             -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i mask2F = _mm256_set1_epi8(0x2F);
    const __m256i packPairs = _mm256_set1_epi32(0x01400140);
    const __m256i packQuads = _mm256_set1_epi32(0x00011000);
    const __m256i packBytes = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5,
                                               4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i packLanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, -1, -1);
    size_t used = 0;
    size_t written = 0;
    while (used + 32 <= length && written + 32 <= outRoom) {
        __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + used));
        const __m256i hiNibbles = _mm256_and_si256(_mm256_srli_epi32(text, 4), mask2F);
        const __m256i loNibbles = _mm256_and_si256(text, mask2F);
        const __m256i lo = _mm256_shuffle_epi8(lutLo, loNibbles);
        const __m256i hi = _mm256_shuffle_epi8(lutHi, hiNibbles);
        if (!_mm256_testz_si256(lo, hi)) return std::nullopt;
        const __m256i isSlash = _mm256_cmpeq_epi8(text, mask2F);
        const __m256i roll = _mm256_shuffle_epi8(lutRoll, _mm256_add_epi8(isSlash, hiNibbles));
        text = _mm256_add_epi8(text, roll);
        __m256i bytes = _mm256_madd_epi16(_mm256_maddubs_epi16(text, packPairs), packQuads);
        bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(bytes, packBytes), packLanes);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + written), bytes);
        used += 32;
        written += 24;
    }
    return used;
}

bool haveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif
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
    return base64DecodeStrictUsing(text, Base64Path::Vector);
}

bool base64HasVectorPath() {
#if defined(__x86_64__)
    return haveAvx2();
#else
    return false;
#endif
}

std::optional<std::vector<uint8_t>> base64DecodeStrictUsing(std::string_view text, Base64Path path) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<uint8_t> out;
    if (text.empty()) return out;
    size_t padding = 0;
    if (text.back() == '=') padding = (text[text.size() - 2] == '=') ? 2 : 1;
    const size_t full = text.size() - (padding ? 4 : 0);
    // Sized once and written through a pointer: large ArrayBuffers decode without per-byte bookkeeping.
    reserveLargeBytes(out, full / 4 * 3 + (padding ? 3 - padding : 0));
    out.resize(full / 4 * 3 + (padding ? 3 - padding : 0));
    uint8_t* o = out.data();
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    size_t i = 0;
#if defined(__x86_64__)
    if (path == Base64Path::Vector && haveAvx2()) {
        auto used = decodeBlocksAvx2(in, full, o, out.size());
        if (!used) return std::nullopt;
        i = *used;
        o += *used / 4 * 3;
    }
#endif
    if (std::endian::native == std::endian::little && path != Base64Path::Groups) {
        // Four characters give a little-endian word whose low three bytes are the output; the
        // word is stored whole and the fourth byte overwritten by the next group, so every group
        // but the last is one table lookup per character and one store.
        uint32_t bad = 0;
        for (; i + 4 < full; i += 4) {
            const uint32_t v = kDecode0[in[i]] | kDecode1[in[i + 1]] | kDecode2[in[i + 2]] | kDecode3[in[i + 3]];
            bad |= v;
            std::memcpy(o, &v, 4);
            o += 3;
        }
        if (bad >= kBadWord) return std::nullopt;
    }
    for (; i < full; i += 4) {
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
