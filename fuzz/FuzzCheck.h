// What every fuzz target shares: a property check that stops the run with the input's story, and
// the splitting of one input into several fields.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// A broken property is a finding: print what was expected and abort, so libFuzzer saves the input.
#define FUZZ_CHECK(condition, ...)                                                        \
    do {                                                                                  \
        if (!(condition)) {                                                               \
            std::fprintf(stderr, "property failed at %s:%d: %s\n", __FILE__, __LINE__, #condition); \
            std::fprintf(stderr, __VA_ARGS__);                                            \
            std::fprintf(stderr, "\n");                                                   \
            std::abort();                                                                 \
        }                                                                                 \
    } while (0)

namespace fuzz {

inline std::string_view asText(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The input cut at each separator byte (fields may be empty); at most `limit` fields, the last
// one taking the rest.
inline std::vector<std::string_view> split(std::string_view text, char separator, size_t limit) {
    std::vector<std::string_view> fields;
    while (fields.size() + 1 < limit) {
        size_t at = text.find(separator);
        if (at == std::string_view::npos) break;
        fields.push_back(text.substr(0, at));
        text.remove_prefix(at + 1);
    }
    fields.push_back(text);
    return fields;
}

// The byte length of each line of an XML text, as an XML reader numbers them: CR LF, CR and LF
// all end a line; a last line without an end counts.
inline std::vector<size_t> xmlLineLengths(std::string_view text) {
    std::vector<size_t> out;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        out.push_back(i - start);
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    out.push_back(text.size() - start);
    return out;
}

// A printable form of a short text for a failure message.
inline std::string shown(std::string_view text) {
    std::string out;
    for (unsigned char c : text.substr(0, 300)) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

// Silences the shell's log lines while a target runs (they would drown libFuzzer's own output).
void quietLogs();

}  // namespace fuzz
