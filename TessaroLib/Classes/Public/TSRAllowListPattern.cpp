/*
 * Compiles one allow-list pattern into optional components and tests URLs against them. The
 * constructor folds scheme and host, reads the port as a number and splits the path at its
 * wildcards into literal pieces; a component left unset accepts anything. subjectFor prepares a
 * URL with the same folding, so that matches can compare plain bytes and one prepared subject can
 * serve many patterns. Path matching takes a fast search when the text has no line break and a
 * table-based one otherwise. regexFromPattern gives the equivalent expression as text and takes no
 * part in matching.
 */
#include "TSRAllowListPattern.h"

#include <glib.h>

#include <climits>

#include "platform/GLibPtr.h"

namespace {

// The slash is in this set, so an escaped path holds "\/"; the tail test in regexFromPattern
// relies on that spelling.
constexpr std::string_view kRegexMetacharacters = "\\*?+[](){}^$|./";

bool isAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// Reads leading blanks, an optional sign and decimal digits; saturates like a 32-bit integer reading.
int intValue(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && g_ascii_isspace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && g_ascii_isdigit(text[i]); ++i) {
        value = value * 10 + (text[i] - '0');
        // Stopping here keeps long digit runs from overflowing. The limit is one above INT_MAX so
        // that "-2147483648" is still read exactly, while "99999999999" stops at its tenth digit
        // and is clamped to INT_MAX.
        if (value > static_cast<long long>(INT_MAX) + 1) break;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// Upper case is left out because the host has already been folded when this is asked.
bool isHostPrefixChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

}  // namespace

std::string TSRAllowListPattern::foldCase(std::string_view text) {
    // Malformed UTF-8 takes the ASCII route too, since g_utf8_casefold needs valid input; bytes
    // from 0x80 up then stay as they are.
    if (isAscii(text) || !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        std::string out(text);
        for (char& c : out) c = g_ascii_tolower(c);
        return out;
    }
    platform::GCharPtr folded(g_utf8_casefold(text.data(), static_cast<gssize>(text.size())));
    return folded ? std::string(folded.get()) : std::string(text);
}

// Recognises the bytes 0x0a to 0x0d, U+0085 (c2 85) and U+2028 and U+2029 (e2 80 a8 and e2 80 a9).
// The caller must pass an index inside the text, as the first byte is read unchecked. A break cut
// off by the end of the text counts as none.
size_t TSRAllowListPattern::lineBreakLength(std::string_view text, size_t at) {
    unsigned char c = static_cast<unsigned char>(text[at]);
    if (c >= 0x0a && c <= 0x0d) return 1;
    if (c == 0xc2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x85) return 2;
    if (c == 0xe2 && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x80) {
        unsigned char last = static_cast<unsigned char>(text[at + 2]);
        if (last == 0xa8 || last == 0xa9) return 3;
    }
    return 0;
}

namespace {
bool hasLineBreak(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i)
        if (TSRAllowListPattern::lineBreakLength(text, i)) return true;
    return false;
}
}  // namespace

// A wildcard component is stored as unset, exactly like a missing one, so the matching code has a
// single case for "any".
TSRAllowListPattern::TSRAllowListPattern(const std::optional<std::string>& scheme,
                                         const std::optional<std::string>& host,
                                         const std::optional<std::string>& port,
                                         const std::optional<std::string>& path) {
    if (scheme && *scheme != "*") scheme_ = foldCase(*scheme);
    if (host && *host != "*") {
        Host h;
        if (host->rfind("*.", 0) == 0) {
            h.anySubdomain = true;
            h.name = foldCase(std::string_view(*host).substr(2));
        } else {
            h.name = foldCase(*host);
        }
        host_ = std::move(h);
    }
    if (port && *port != "*") port_ = intValue(*port);
    if (path && *path != "/*") {
        Path p;
        p.glob = makeGlob(*path);
        std::string_view text = *path;
        if (text.size() >= 2 && text.substr(text.size() - 2) == "/*")
            p.withoutTail = makeGlob(text.substr(0, text.size() - 2));
        path_ = std::move(p);
    }
}

std::string TSRAllowListPattern::regexFromPattern(const std::string& pattern, bool allowWildcards) {
    std::string regex;
    regex.reserve(pattern.size() * 2 + 8);
    for (char c : pattern) {
        if (kRegexMetacharacters.find(c) != std::string_view::npos) regex.push_back('\\');
        regex.push_back(c);
    }
    if (allowWildcards) {
        // Every escaped "*" is a wildcard ("\*" can only come from a "*": a pattern backslash is "\\").
        std::string replaced;
        replaced.reserve(regex.size());
        for (size_t i = 0; i < regex.size(); ++i) {
            if (regex[i] == '\\' && i + 1 < regex.size()) {
                if (regex[i + 1] == '*') {
                    replaced += ".*";
                } else {
                    replaced.push_back(regex[i]);
                    replaced.push_back(regex[i + 1]);
                }
                // Steps over both characters of the escape, so that the second backslash of an
                // escaped pair is not taken for the start of another escape.
                ++i;
                continue;
            }
            replaced.push_back(regex[i]);
        }
        regex = std::move(replaced);
        // A trailing "/*" also matches the path without its final slash.
        constexpr std::string_view tail = "\\/.*";
        if (regex.size() >= tail.size() && regex.compare(regex.size() - tail.size(), tail.size(), tail) == 0)
            regex = regex.substr(0, regex.size() - tail.size()) + "(\\/.*)?";
    }
    return regex + "$";
}

// Splits at every star, so n stars give n + 1 pieces, some possibly empty: "/a*b*" gives "/a", "b"
// and "". There is always at least one piece, which globMatches relies on when it reads the front.
TSRAllowListPattern::Glob TSRAllowListPattern::makeGlob(std::string_view pattern) {
    Glob glob;
    size_t start = 0;
    while (true) {
        size_t star = pattern.find('*', start);
        glob.pieces.emplace_back(pattern.substr(start, star == std::string_view::npos ? std::string_view::npos
                                                                                      : star - start));
        if (star == std::string_view::npos) break;
        start = star + 1;
    }
    // A piece ending in the first bytes of a two- or three-byte break (a lone 0xc2 or 0xe2 in a
    // malformed entry) matches part of a break in the text, so such pieces count as having one.
    for (const auto& piece : glob.pieces)
        glob.piecesHaveLineBreak = glob.piecesHaveLineBreak || hasLineBreak(piece) ||
                                   piece.find_first_of("\xc2\xe2") != std::string::npos;
    return glob;
}

bool TSRAllowListPattern::globMatches(const Glob& glob, std::string_view text, bool textHasLineBreak) {
    const auto& pieces = glob.pieces;
    // A single piece means no wildcard, so the whole text must be equal to it.
    if (pieces.size() == 1) return text == pieces.front();

    if (!textHasLineBreak) {
        // Wildcards may take any run of characters: leftmost matching of each piece is optimal.
        const std::string& first = pieces.front();
        const std::string& last = pieces.back();
        // Keeps the first and last pieces from sharing bytes: "ab*ba" must not match "aba",
        // although that text starts with "ab" and ends with "ba".
        if (text.size() < first.size() + last.size()) return false;
        if (text.compare(0, first.size(), first) != 0) return false;
        if (text.compare(text.size() - last.size(), last.size(), last) != 0) return false;
        // The inner pieces are searched only before the suffix, so none of them can use bytes the
        // last piece needs.
        std::string_view middle = text.substr(0, text.size() - last.size());
        size_t pos = first.size();
        for (size_t k = 1; k + 1 < pieces.size(); ++k) {
            size_t found = middle.find(pieces[k], pos);
            if (found == std::string_view::npos) return false;
            pos = found + pieces[k].size();
        }
        return true;
    }

    // A wildcard never crosses a line break, so the text's line breaks must all lie inside pieces.
    if (!glob.piecesHaveLineBreak) return false;
    // Rare: pieces with line breaks of their own. Plain dynamic programming, O(text x pattern).
    std::string pattern;
    // Marks which pattern elements are wildcards; the remaining elements are literal bytes.
    std::vector<bool> isStar;
    for (size_t k = 0; k < pieces.size(); ++k) {
        if (k > 0) {
            pattern.push_back('*');
            isStar.push_back(true);
        }
        pattern += pieces[k];
        isStar.insert(isStar.end(), pieces[k].size(), false);
    }
    const size_t m = pattern.size();
    // reach[j]: the pattern's first j elements match the text read so far.
    std::vector<bool> reach(m + 1, false), next(m + 1, false);
    reach[0] = true;
    // Leading wildcards may match nothing, so the positions behind them are reachable before any
    // text is read.
    for (size_t j = 0; j < m && isStar[j]; ++j) reach[j + 1] = true;
    for (size_t i = 0; i < text.size(); ++i) {
        bool breakHere = lineBreakLength(text, i) != 0;
        std::fill(next.begin(), next.end(), false);
        for (size_t j = 0; j < m; ++j) {
            if (!reach[j]) continue;
            if (isStar[j]) {
                // At the first byte of a break the wildcard's state is dropped, so only a literal
                // byte can carry the match across it.
                if (!breakHere) next[j] = true;  // the wildcard takes this byte and may take more
            } else if (pattern[j] == text[i]) {
                next[j + 1] = true;
            }
        }
        // A wildcard may also take nothing.
        for (size_t j = 0; j < m; ++j)
            if (next[j] && isStar[j]) next[j + 1] = true;
        reach.swap(next);
    }
    // Only the state behind the last element counts, which makes the match cover the whole text.
    return reach[m];
}

// The line-break flag is computed here once, sparing each pattern a scan of the path.
TSRAllowListPattern::Subject TSRAllowListPattern::subjectFor(const platform::Url& url) {
    Subject s;
    s.scheme = url.scheme();
    for (char& c : s.scheme) c = g_ascii_tolower(c);
    s.host = foldCase(url.host());
    s.port = url.port();
    s.path = url.path();
    s.pathHasLineBreak = hasLineBreak(s.path);
    return s;
}

bool TSRAllowListPattern::hostMatches(const std::string& host) const {
    const std::string& name = host_->name;
    if (!host_->anySubdomain) return host == name;
    // For "*.example.com", "a.example.com" leaves the prefix "a." and passes, while
    // "badexample.com" leaves "bad" and fails for want of the dot.
    if (host.size() < name.size() || host.compare(host.size() - name.size(), name.size(), name) != 0) return false;
    // "*.H" is H itself or names ending in "." and H whose labels use letters, digits, dots and hyphens.
    std::string_view prefix(host.data(), host.size() - name.size());
    if (prefix.empty()) return true;
    if (prefix.back() != '.') return false;
    for (char c : prefix)
        if (!isHostPrefixChar(c)) return false;
    return true;
}

bool TSRAllowListPattern::pathMatches(const Subject& subject) const {
    if (globMatches(path_->glob, subject.path, subject.pathHasLineBreak)) return true;
    return path_->withoutTail && globMatches(*path_->withoutTail, subject.path, subject.pathHasLineBreak);
}

bool TSRAllowListPattern::matches(const Subject& subject) const {
    if (scheme_ && subject.scheme != *scheme_) return false;
    // A pattern that names a host rejects URLs without one.
    if (host_ && (subject.host.empty() || !hostMatches(subject.host))) return false;
    // An absent port differs from every number, so a subject without a port fails a pattern that
    // names one.
    if (port_ && subject.port != port_) return false;
    if (path_ && !pathMatches(subject)) return false;
    return true;
}

bool TSRAllowListPattern::matches(const platform::Url& url) const { return matches(subjectFor(url)); }
