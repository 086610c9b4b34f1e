// One compiled allow-list pattern: scheme, host, port and path, each either "any" or a value that
// a URL's component must match (scheme and host in any case, the path exactly, with "*" wildcards).
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Url.h"

class TSRAllowListPattern {
public:
    // Components as texts; nullopt or "*" (for the path "/*") means "any". A host "*.H" also takes
    // any name ending in ".H"; a path may use "*" anywhere, and a final "/*" makes that slash optional.
    TSRAllowListPattern(const std::optional<std::string>& scheme, const std::optional<std::string>& host,
                        const std::optional<std::string>& port, const std::optional<std::string>& path);

    bool matches(const platform::Url& url) const;

    // The regular expression a component text stands for (anchored at the start by the matcher).
    // Matching itself uses the equivalent hand-written form below, which never backtracks: time grows
    // with the URL's length times the pattern's, whatever the input.
    static std::string regexFromPattern(const std::string& pattern, bool allowWildcards);

    // A URL's components prepared once, to be matched against many patterns.
    struct Subject {
        std::string scheme;  // lower case
        std::string host;    // case-folded; empty when the URL has none
        std::optional<int> port;
        std::string path;  // percent-decoded
        bool pathHasLineBreak = false;
    };
    static Subject subjectFor(const platform::Url& url);
    bool matches(const Subject& subject) const;

    // The compiled components, for diagnostics and tests.
    bool anyScheme() const { return !scheme_; }
    bool anyHost() const { return !host_; }
    std::optional<int> port() const { return port_; }
    bool anyPath() const { return !path_; }

    // Lower-cases ASCII text; text with other characters is case-folded as Unicode when it is UTF-8.
    static std::string foldCase(std::string_view text);
    // Bytes of the line break starting at `at` (those a regular expression's "." does not cross), or 0.
    static size_t lineBreakLength(std::string_view text, size_t at);

private:
    struct Host {
        std::string name;  // case-folded
        bool anySubdomain = false;
    };
    // Literal pieces between the "*" wildcards of a path pattern.
    struct Glob {
        std::vector<std::string> pieces;
        bool piecesHaveLineBreak = false;
    };
    struct Path {
        Glob glob;
        // Set for a pattern ending in "/*": the pattern without that tail, which may match on its own.
        std::optional<Glob> withoutTail;
    };
    static Glob makeGlob(std::string_view pattern);
    static bool globMatches(const Glob& glob, std::string_view text, bool textHasLineBreak);
    bool hostMatches(const std::string& host) const;
    bool pathMatches(const Subject& subject) const;

    std::optional<std::string> scheme_;  // lower case
    std::optional<Host> host_;
    std::optional<int> port_;
    std::optional<Path> path_;
};
