// Allow-list entries from config.xml and the URLs matched against them: the list answers as a
// slow reference does, one that reads each entry with the entry grammar's regular expression and
// matches each component with a plain automaton over the component's regular expression.
// Time: libFuzzer's -timeout catches a matcher that stops being linear.
#include <climits>
#include <regex>
#include <set>
#include <vector>

#include "FuzzCheck.h"
#include "TSRAllowList.h"
#include "TSRAllowListPattern.h"

namespace {

// ---- a small regular-expression automaton: literals, ".", one class, "*", one "(...)?", "$" ----

// Bytes that start a line break, which "." does not cross: LF VT FF CR, U+0085, U+2028, U+2029.
bool lineBreakAt(std::string_view text, size_t at) {
    // Gives 0 past the end, so a sequence cut short by the end of the text is neither read out of
    // bounds nor taken for a break.
    auto byte = [&](size_t k) { return at + k < text.size() ? static_cast<unsigned char>(text[at + k]) : 0u; };
    if (byte(0) >= 0x0a && byte(0) <= 0x0d) return true;
    if (byte(0) == 0xc2 && byte(1) == 0x85) return true;
    return byte(0) == 0xe2 && byte(1) == 0x80 && (byte(2) == 0xa8 || byte(2) == 0xa9);
}

// One step of a flat pattern. An atom takes exactly one byte, so a multi-byte character needs
// several atoms or a starred one.
struct Atom {
    enum Kind { Literal, Dot, HostClass } kind = Literal;
    char c = 0;
    bool star = false;
    // The caller must keep at below text.size(). Dot refuses only the first byte of a multi-byte
    // break, which is enough to stop a match from crossing it.
    bool takes(std::string_view text, size_t at) const {
        const char b = text[at];
        switch (kind) {
            case Literal: return b == c;
            case Dot: return !lineBreakAt(text, at);
            case HostClass: return (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '.' || b == '-';
        }
        return false;
    }
};

// The regex as one or two flat atom sequences (with and without its optional group).
std::vector<std::vector<Atom>> compile(std::string_view regex) {
    // Atoms go to whichever list into points at: before the group, inside it, or after it. For
    // "([a-z0-9.-]*\.)?ab" the group gets the starred class and a literal dot, and after gets a
    // and b.
    std::vector<Atom> before, group, after;
    std::vector<Atom>* into = &before;
    bool sawGroup = false;
    for (size_t i = 0; i < regex.size(); ++i) {
        const char c = regex[i];
        if (c == '\\') {
            // Steps onto the escaped character and takes it literally, so "\." does not become a
            // Dot.
            into->push_back({Atom::Literal, regex[++i]});
        } else if (c == '.') {
            into->push_back({Atom::Dot});
        } else if (c == '*') {
            into->back().star = true;
        } else if (regex.substr(i, 10) == "[a-z0-9.-]") {
            into->push_back({Atom::HostClass});
            // Nine here and one from the loop skip the ten characters of the class.
            i += 9;
        } else if (c == '(') {
            into = &group;
            sawGroup = true;
        } else if (regex.substr(i, 2) == ")?") {
            into = &after;
            ++i;
        } else if (c == '$') {
            // Adds no atom, since wholeMatch is anchored at the end anyway; it only checks that
            // the sign comes last.
            FUZZ_CHECK(i + 1 == regex.size(), "'$' inside \"%s\"", fuzz::shown(regex).c_str());
        } else {
            into->push_back({Atom::Literal, c});
        }
    }
    std::vector<std::vector<Atom>> out;
    std::vector<Atom> without = before;
    without.insert(without.end(), after.begin(), after.end());
    out.push_back(without);
    if (sawGroup) {
        std::vector<Atom> with = before;
        with.insert(with.end(), group.begin(), group.end());
        with.insert(with.end(), after.begin(), after.end());
        out.push_back(with);
    }
    return out;
}

// Anchored at both ends: the set of atoms reachable after each byte.
bool wholeMatch(const std::vector<Atom>& atoms, std::string_view text) {
    // reach[i] means that the atoms before i are satisfied and atom i is next. Work is bounded by
    // atoms times bytes, with no backtracking. For ".*b" on "ab", states 0 and 1 hold at the start
    // and after a; b then reaches state 2, the end, so it matches.
    const size_t n = atoms.size();
    std::vector<char> reach(n + 1, 0), next(n + 1, 0);
    // A starred atom may take nothing, so its state also opens the next one. Going upwards carries
    // this through a run of starred atoms in one pass.
    auto close = [&](std::vector<char>& set) {
        for (size_t i = 0; i < n; ++i)
            if (set[i] && atoms[i].star) set[i + 1] = 1;
    };
    reach[0] = 1;
    close(reach);
    for (size_t j = 0; j < text.size(); ++j) {
        std::fill(next.begin(), next.end(), 0);
        for (size_t i = 0; i < n; ++i) {
            if (!reach[i] || !atoms[i].takes(text, j)) continue;
            // A starred atom stays where it is to take more bytes; close then lets the match move
            // past it.
            next[atoms[i].star ? i : i + 1] = 1;
        }
        close(next);
        reach.swap(next);
    }
    return reach[n];
}

bool regexMatches(const std::string& regex, std::string_view text) {
    for (const auto& atoms : compile(regex))
        if (wholeMatch(atoms, text)) return true;
    return false;
}

// ---- the reference list ----

struct RefPattern {
    // An absent field sets no condition on that part of the URL.
    std::optional<std::string> scheme, host, path;
    std::optional<int> port;
};

struct RefList {
    bool unlimited = false;
    std::vector<RefPattern> patterns;
    // Starts as an empty set, meaning that no scheme has been listed yet. Without a value, it
    // means that every scheme is allowed.
    std::optional<std::set<std::string>> schemes{std::in_place};
};

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return text;
}

// Expects digits only. The limit is checked after each digit, so v cannot overflow however long
// the text: "99999999999" gives INT_MAX.
int portValue(const std::string& digits) {
    long long v = 0;
    for (char c : digits) {
        v = v * 10 + (c - '0');
        if (v > INT_MAX) return INT_MAX;
    }
    return static_cast<int>(v);
}

void addEntry(RefList& list, const std::string& entry) {
    if (list.unlimited) return;
    if (entry == "*") {
        list.unlimited = true;
        return;
    }
    // The grammar, with "." spelled out as "no line break" (cut below for the multi-byte ones).
    static const std::regex grammar(R"(((\*|[A-Za-z-]+):/?/?)?(((\*\.)?[^*/:]+)|\*)?(:(\d+))?(/[^\n\r\v\f]*)?)");
    std::smatch m;
    // The match must start at the first character but may leave a tail unread. Every part of the
    // grammar is optional, so an empty match is possible and is dropped here.
    if (!std::regex_search(entry, m, grammar, std::regex_constants::match_continuous) || m.length(0) == 0) return;
    auto group = [&](int k) -> std::optional<std::string> {
        if (!m[k].matched) return std::nullopt;
        return m[k].str();
    };
    auto scheme = group(2), host = group(3), port = group(7), path = group(8);
    if (path) {
        for (size_t i = 0; i < path->size(); ++i)
            if (lineBreakAt(*path, i)) {
                path->resize(i);
                break;
            }
    }
    if (scheme && !host && (*scheme == "file" || *scheme == "content")) host = "*";
    RefPattern p;
    if (host && *host != "*") {
        // The optional prefix ends in a dot, so "*.a.com" covers a.com and b.a.com but not xa.com.
        if (host->rfind("*.", 0) == 0)
            p.host = "([a-z0-9.-]*\\.)?" +
                     TSRAllowListPattern::regexFromPattern(TSRAllowListPattern::foldCase(host->substr(2)), false);
        else
            p.host = TSRAllowListPattern::regexFromPattern(TSRAllowListPattern::foldCase(*host), false);
    }
    if (port && *port != "*") p.port = portValue(*port);
    if (path && *path != "/*") p.path = TSRAllowListPattern::regexFromPattern(*path, true);
    // An entry without a scheme becomes two patterns, one for http and one for https; a "*" scheme
    // becomes one pattern with no scheme condition.
    for (const std::string& s : (scheme ? std::vector<std::string>{*scheme} : std::vector<std::string>{"http", "https"})) {
        RefPattern q = p;
        if (s != "*") q.scheme = TSRAllowListPattern::regexFromPattern(lower(s), false);
        list.patterns.push_back(q);
    }
    // Naming a scheme also opens it for referenceAllows. After "*" the set is gone for good, so
    // later entries cannot narrow it again.
    if (list.schemes && scheme) {
        if (*scheme == "*") list.schemes.reset();
        else list.schemes->insert(lower(*scheme));
    }
}

struct RefSubject {
    std::string scheme, host, path;
    std::optional<int> port;
};

bool patternMatches(const RefPattern& p, const RefSubject& s) {
    if (p.scheme && !regexMatches(*p.scheme, s.scheme)) return false;
    // A host condition fails on an empty host before its expression is tried.
    if (p.host && (s.host.empty() || !regexMatches(*p.host, s.host))) return false;
    // A URL without a port does not meet a port condition, because an empty optional differs from
    // any value.
    if (p.port && s.port != p.port) return false;
    if (p.path && !regexMatches(*p.path, s.path)) return false;
    return true;
}

bool isWeb(const std::string& scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "ftps";
}

bool referenceAllows(const RefList& list, const platform::Url& url) {
    if (list.unlimited) return true;
    // Web schemes pass without being listed; others need an entry naming them or a "*" scheme.
    auto schemeAllowed = [&](const std::string& s) { return isWeb(s) || !list.schemes || list.schemes->count(s); };
    // Scheme and host are folded as the patterns were; the path keeps its case.
    RefSubject s{lower(url.scheme()), TSRAllowListPattern::foldCase(url.host()), url.path(), url.port()};
    if (!schemeAllowed(s.scheme)) return false;
    auto any = [&](const RefSubject& subject) {
        for (const auto& p : list.patterns)
            if (patternMatches(p, subject)) return true;
        return false;
    };
    if (isWeb(s.scheme) && schemeAllowed("tsr-default-scheme") &&
        any(RefSubject{"tsr-default-scheme", s.host, s.path, std::nullopt}))
        return true;
    return any(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static initializer silences the logs once, on the first input.
    static const bool quiet = (fuzz::quietLogs(), true);
    (void)quiet;
    // Entries one per line; the last line is the URL.
    auto lines = fuzz::split(fuzz::asText(data, size), '\n', 9);
    const std::string_view urlText = lines.back();
    lines.pop_back();
    const auto url = platform::Url::parse(urlText);
    if (!url) return 0;

    TSRAllowList list;
    RefList reference;
    for (auto line : lines) {
        // One long entry drops the whole input, so both lists are compared only after reading the
        // same entries.
        if (line.size() > 512) return 0;  // the regex library recurses per character
        list.addAllowListEntry(std::string(line));
        addEntry(reference, std::string(line));
    }
    const bool allowed = list.URLIsAllowed(*url, false);
    const bool expected = referenceAllows(reference, *url);
    FUZZ_CHECK(allowed == expected, "the list says %d, the reference %d, for \"%s\"", allowed, expected,
               fuzz::shown(fuzz::asText(data, size)).c_str());
    return 0;
}
