#include "platform/JsonLenient.h"

namespace {
// The code unit of a "\uXXXX" escape at text[at], or -1 when there is none there.
int escapedCodeUnit(std::string_view text, size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    int unit = 0;
    for (size_t i = at + 2; i < at + 6; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                         : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}
}  // namespace

std::optional<std::string> tsrMendLoneSurrogates(std::string_view text) {
    std::optional<std::string> mended;
    size_t i = 0;
    // Backslashes stand only inside strings, each starting an escape: walking escape by escape
    // never mistakes an escaped backslash followed by "u" for a \u escape.
    while ((i = text.find('\\', i)) != std::string_view::npos) {
        const int unit = escapedCodeUnit(text, i);
        if (unit < 0) {
            i += 2;
            continue;
        }
        bool lone = false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const int next = escapedCodeUnit(text, i + 6);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                i += 12;  // a proper pair
                continue;
            }
            lone = true;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            lone = true;
        }
        if (lone) {
            if (!mended) mended.emplace(text);
            mended->replace(i, 6, "\\ufffd");  // the same length: positions in `text` still hold
        }
        i += 6;
    }
    return mended;
}

Json tsrParseLenient(std::string_view text) {
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (!value.is_discarded()) return value;
    auto mended = tsrMendLoneSurrogates(text);
    return mended ? Json::parse(*mended, nullptr, false) : value;
}
