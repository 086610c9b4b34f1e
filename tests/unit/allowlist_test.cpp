/*
 * Checks which URLs an allow list lets through, what it logs and how single patterns match. A
 * table of cases builds one list per row and asks it about one URL; the tests after it look at the
 * list's state and log lines. The last tests compare the hand-written matcher with GLib regular
 * expressions built from the same patterns, so the two must change together.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TSRAllowList.h"
#include "TSRAllowListPattern.h"
#include "TestSupport.h"

namespace {

// Text that does not parse fails the test but does not stop it: an empty Url is handed on, and the
// message names the text.
platform::Url url(const std::string& text) {
    auto parsed = platform::Url::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(platform::Url());
}

struct Case {
    std::vector<std::string> entries;
    std::string url;
    bool allowed;
};

// How a case reads in test names and failure messages.
void PrintTo(const Case& c, std::ostream* out) {
    *out << (c.allowed ? "allows " : "refuses ") << c.url << " with";
    for (const auto& entry : c.entries) *out << " " << entry;
    if (c.entries.empty()) *out << " no entries";
}

class AllowListCases : public testing::TestWithParam<Case> {};

// Each row gets a fresh list, so no entry leaks from one case to another. Passing false asks for
// the decision without a log line.
TEST_P(AllowListCases, DecidesUrl) {
    const Case& c = GetParam();
    TSRAllowList list(c.entries);
    EXPECT_EQ(list.URLIsAllowed(url(c.url), false), c.allowed)
        << "entries[0]='" << (c.entries.empty() ? "" : c.entries[0]) << "' url=" << c.url;
}

// No entries at all, which differs from the row with one empty entry; both must allow nothing.
const std::vector<std::string> kNone;

INSTANTIATE_TEST_SUITE_P(
    Entries, AllowListCases,
    testing::Values(
        // "*" opens everything, whatever follows it.
        Case{{"*", "https://example.com"}, "https://other.org/x", true},
        Case{{"*", "https://example.com"}, "custom:thing", true},
        Case{{"https://example.com", "*"}, "ftp://anywhere/x", true},
        // A bare host: http and https only, that host only, in any case.
        Case{{"example.com"}, "https://example.com/x", true},
        Case{{"example.com"}, "http://example.com", true},
        Case{{"example.com"}, "HTTPS://EXAMPLE.COM/x", true},
        Case{{"example.com"}, "ftp://example.com", false},
        Case{{"example.com"}, "https://sub.example.com", false},
        Case{{"example.com"}, "https://example.com.evil.org", false},
        // Subdomain wildcard: the domain itself and names ending in "." plus the domain.
        Case{{"*.example.com"}, "https://example.com", true},
        Case{{"*.example.com"}, "https://a.b.example.com/x", true},
        Case{{"*.example.com"}, "https://A.Example.COM", true},
        Case{{"*.example.com"}, "https://badexample.com", false},
        Case{{"*.example.com"}, "https://a_b.example.com", false},
        Case{{"*.example.com"}, "https://example.com.evil.org", false},
        // Ports: a pattern with a port needs that explicit port.
        Case{{"https://example.com:8443/*"}, "https://example.com:8443/a", true},
        Case{{"https://example.com:8443/*"}, "https://example.com/a", false},
        Case{{"https://example.com:8443/*"}, "https://example.com:443/a", false},
        Case{{"https://example.com:*"}, "https://example.com:9000/a", true},
        // Paths are case-sensitive; a final "/*" also takes the bare folder.
        Case{{"https://example.com/app/*"}, "https://example.com/app", true},
        Case{{"https://example.com/app/*"}, "https://example.com/app/", true},
        Case{{"https://example.com/app/*"}, "https://example.com/app/x/y", true},
        Case{{"https://example.com/app/*"}, "HTTPS://Example.COM/app/x", true},
        Case{{"https://example.com/app/*"}, "https://example.com/application", false},
        Case{{"https://example.com/app/*"}, "https://example.com/APP/x", false},
        Case{{"https://example.com/app/*"}, "http://example.com/app/x", false},
        Case{{"https://example.com/app"}, "https://example.com/app/x", false},
        Case{{"https://example.com/a/*/c"}, "https://example.com/a/b/x/c", true},
        Case{{"https://example.com/a/*/c"}, "https://example.com/a/c", false},
        Case{{"https://example.com/*.html"}, "https://example.com/x/index.html", true},
        Case{{"https://example.com/*.html"}, "https://example.com/index.html5", false},
        // The path is compared decoded.
        Case{{"https://example.com/my docs/*"}, "https://example.com/my%20docs/a", true},
        // Other schemes: named ones become permitted.
        Case{{"tel:*"}, "tel:12345", true},
        Case{{"tel:*"}, "sms:12345", false},
        Case{{"TEL:*"}, "tel:12345", true},
        Case{{"mailto:"}, "mailto:someone@example.com", true},
        Case{{"file://*"}, "file:///var/app/www/index.html", true},
        Case{{"file://"}, "file:///var/app/www/index.html", true},
        Case{{"app://localhost"}, "app://localhost/index.html", true},
        Case{{"app://localhost"}, "app://elsewhere/index.html", false},
        // Any scheme for a host.
        Case{{"*://example.com/*"}, "custom://example.com/x", true},
        Case{{"*://example.com/*"}, "https://example.com:8443/x", true},
        Case{{"*://example.com/*"}, "custom://other.com/x", false},
        // Nothing listed, or nothing usable listed: nothing allowed.
        Case{kNone, "https://example.com", false},
        Case{{""}, "https://example.com", false},
        Case{{"::"}, "https://example.com", false},
        // Hosts are compared case-insensitively beyond ASCII too.
        Case{{"école.fr"}, "https://ÉCOLE.fr/", true}));

// Leaving out the second argument asks for logging. The line carries the whole URL with its query,
// and an allowed URL writes nothing either way.
TEST(AllowList, RejectionIsLoggedOnlyWhenAsked) {
    tsrtest::LogCapture log;
    TSRAllowList empty(kNone);
    EXPECT_FALSE(empty.URLIsAllowed(url("https://example.com/a?b=1"), false));
    EXPECT_TRUE(log.lines().empty());

    EXPECT_FALSE(empty.URLIsAllowed(url("https://example.com/a?b=1")));
    EXPECT_TRUE(log.hasLine("ERROR allowList rejection: url='https://example.com/a?b=1'"));

    // A scheme nobody named is refused before any pattern is tried, with the same line.
    log.clear();
    TSRAllowList list({"https://example.com"});
    EXPECT_FALSE(list.URLIsAllowed(url("sms:123")));
    EXPECT_TRUE(log.hasLine("ERROR allowList rejection: url='sms:123'"));
    // Emptied again so that the check for silence sees only the allowed request.
    log.clear();
    EXPECT_TRUE(list.URLIsAllowed(url("https://example.com")));
    EXPECT_TRUE(log.lines().empty());
}

TEST(AllowList, UnlimitedEntryIsLoggedAndFinal) {
    // The capture must exist before the list, because the message is written while the entries are
    // being read.
    tsrtest::LogCapture log;
    TSRAllowList list({"tel:*", "*", "https://example.com"});
    EXPECT_TRUE(log.hasLine("Unlimited access to network resources"));
    // An absent value means no limit, while a present but empty one would still be a limit. The
    // star drops what "tel:*" had set up before it, and the entry after it does not bring a list
    // back.
    EXPECT_FALSE(list.allowList().has_value());
    EXPECT_FALSE(list.permittedSchemes().has_value());
    EXPECT_TRUE(list.schemeIsAllowed("anything"));
}

TEST(AllowList, EntriesWithoutSchemeCoverHttpAndHttps) {
    TSRAllowList list({"example.com/docs/*"});
    ASSERT_TRUE(list.allowList().has_value());
    // One entry without a scheme becomes two patterns, one for http and one for https. Neither
    // counts as a named scheme, so the permitted set is present but empty.
    EXPECT_EQ(list.allowList()->size(), 2u);
    EXPECT_TRUE(list.permittedSchemes()->empty());
    EXPECT_TRUE(list.URLIsAllowed(url("http://example.com/docs/a"), false));
    EXPECT_TRUE(list.URLIsAllowed(url("https://example.com/docs"), false));
}

TEST(AllowList, PermittedSchemes) {
    TSRAllowList list({"tel:*", "Geo:*", "https://example.com"});
    // Names are stored in lower case, so "Geo" becomes "geo". The set holds just what the entries
    // named; http, ftp and ftps pass the scheme check below although no entry mentions them.
    EXPECT_EQ(*list.permittedSchemes(), (std::set<std::string>{"geo", "https", "tel"}));
    for (const char* scheme : {"http", "https", "ftp", "ftps", "tel", "geo"}) EXPECT_TRUE(list.schemeIsAllowed(scheme));
    EXPECT_FALSE(list.schemeIsAllowed("sms"));

    list.addAllowListEntry("*://cdn.example.com");
    EXPECT_FALSE(list.permittedSchemes().has_value());
    EXPECT_TRUE(list.schemeIsAllowed("sms"));
    // Every scheme permitted, but still only listed places.
    EXPECT_FALSE(list.URLIsAllowed(url("sms:123"), false));
    EXPECT_TRUE(list.URLIsAllowed(url("sms://cdn.example.com"), false));
}

// The text is built without a decision, even on a list with no entries. Host capitals, port,
// percent escape and fragment stay as they were given.
TEST(AllowList, ErrorStringUsesAbsoluteText) {
    TSRAllowList list;
    EXPECT_EQ(list.errorStringForURL(url("https://Example.com:81/a%20b#top")),
              "ERROR allowList rejection: url='https://Example.com:81/a%20b#top'");
}

TEST(AllowListPattern, WildcardsDoNotCrossLineBreaks) {
    TSRAllowListPattern folder(std::string("https"), std::string("example.com"), std::nullopt,
                               std::string("/app/*"));
    // The path is decoded before matching, so "%20" is a plain space, which a star may cover.
    EXPECT_TRUE(folder.matches(url("https://example.com/app/a%20b")));
    EXPECT_FALSE(folder.matches(url("https://example.com/app/a%0Ab")));
    // These three bytes decode to U+2028, the Unicode line separator, which stops a star just as a
    // newline does.
    EXPECT_FALSE(folder.matches(url("https://example.com/app/a%E2%80%A8b")));
    // The bare folder is accepted only when the path really ends there. A regular expression whose
    // dollar sign also matched before a final newline would let this through.
    EXPECT_FALSE(folder.matches(url("https://example.com/app%0A")));

    // A pattern with a line break of its own still matches it literally.
    TSRAllowListPattern broken(std::nullopt, std::nullopt, std::nullopt, std::string("/a\n*"));
    // The first break is matched by the pattern's own and the star covers "xyz". In the next URL
    // the star would have to cross a second break, and the last one has no break at all.
    EXPECT_TRUE(broken.matches(url("https://h/a%0Axyz")));
    EXPECT_FALSE(broken.matches(url("https://h/a%0Ax%0Az")));
    EXPECT_FALSE(broken.matches(url("https://h/a")));
}

TEST(AllowListPattern, LongHostileInputStaysCheap) {
    // Many wildcards against a long path that almost matches: linear, no backtracking blow-up.
    TSRAllowListPattern stars(std::nullopt, std::nullopt, std::nullopt, std::string("/*a*a*a*a*a*a*a*a*a*a*b"));
    // Without a final "b" the match must fail, and a backtracking matcher would first try the many
    // ways to share the letters among the stars. No time limit is checked, so a slow matcher shows
    // only as a slow test.
    std::string path = "https://h/" + std::string(20000, 'a');
    EXPECT_FALSE(stars.matches(url(path)));
    EXPECT_TRUE(stars.matches(url(path + "b")));
}

// A star in each component means no restriction: the port becomes absent and even a URL without a
// host, such as "whatever:x", matches.
TEST(AllowListPattern, ComponentsOfEntries) {
    TSRAllowListPattern any(std::string("*"), std::string("*"), std::string("*"), std::string("/*"));
    EXPECT_TRUE(any.anyScheme());
    EXPECT_TRUE(any.anyHost());
    EXPECT_FALSE(any.port().has_value());
    EXPECT_TRUE(any.anyPath());
    EXPECT_TRUE(any.matches(url("whatever:x")));

    TSRAllowListPattern withPort(std::string("https"), std::nullopt, std::string("8443"), std::nullopt);
    // The port goes in as text and comes out as a number.
    EXPECT_EQ(withPort.port(), 8443);
}

// The hand-written matcher must agree with the regular expressions the components stand for.
struct RegexCase {
    std::string pattern;
    bool wildcards;
    std::vector<std::string> subjects;
};

// Serves as the reference for the two comparison tests. Anchoring fixes the start and the dollar
// sign in the text fixes the end, so the whole subject has to match. A regex that does not compile
// fails the test and counts as no match.
bool regexMatches(const std::string& regex, bool caseless, const std::string& subject) {
    GError* error = nullptr;
    // DOLLAR_ENDONLY keeps the dollar sign from matching before a trailing newline, as the matcher
    // must not do either.
    auto flags = static_cast<GRegexCompileFlags>(G_REGEX_ANCHORED | G_REGEX_DOLLAR_ENDONLY |
                                                 (caseless ? G_REGEX_CASELESS : 0));
    GRegex* re = g_regex_new(regex.c_str(), flags, static_cast<GRegexMatchFlags>(0), &error);
    EXPECT_NE(re, nullptr) << regex << ": " << (error ? error->message : "");
    if (!re) {
        g_clear_error(&error);
        return false;
    }
    bool matched = g_regex_match(re, subject.c_str(), static_cast<GRegexMatchFlags>(0), nullptr);
    g_regex_unref(re);
    return matched;
}

TEST(AllowListPattern, RegexTextForComponents) {
    EXPECT_EQ(TSRAllowListPattern::regexFromPattern("example.com", false), "example\\.com$");
    EXPECT_EQ(TSRAllowListPattern::regexFromPattern("/app/*", true), "\\/app(\\/.*)?$");
    EXPECT_EQ(TSRAllowListPattern::regexFromPattern("/a*b", true), "\\/a.*b$");
    EXPECT_EQ(TSRAllowListPattern::regexFromPattern("/a*b", false), "\\/a\\*b$");
    EXPECT_EQ(TSRAllowListPattern::regexFromPattern("/x\\*", true), "\\/x\\\\.*$");
}

TEST(AllowListPattern, PathMatchingAgreesWithRegex) {
    const std::vector<std::string> patterns = {"/app/*", "/app", "/", "/a*b*c", "/*.js", "/x/*/y/*", "/a**",
                                               "/(x)+[y]?", "/a\\*", "*/*", "/app/", "/a/*/"};
    const std::vector<std::string> paths = {"",        "/",       "/app",    "/app/",     "/app/x",   "/apps",
                                            "/abc",    "/aXbYc",  "/acb",    "/abcc",     "/m.js",    "/m.jsx",
                                            "/x/1/y/", "/x/1/y",  "/x//y/2", "/(x)+[y]?", "/(x)+[y]", "/a\\zz",
                                            "/a/b/",   "/a/b/c/", "/a//"};
    for (const auto& p : patterns) {
        TSRAllowListPattern pattern(std::nullopt, std::nullopt, std::nullopt, p);
        std::string regex = TSRAllowListPattern::regexFromPattern(p, true);
        for (const auto& path : paths) {
            // Encoding keeps a question mark in the path instead of starting a query; the matcher
            // decodes it again, so both sides judge the same text.
            std::string text = "https://h" + platform::percentEncode(path, platform::UrlCharset::Path);
            EXPECT_EQ(pattern.matches(url(text)), regexMatches(regex, false, path))
                << "pattern " << p << " path " << path;
        }
    }
}

// Covers the host rules at their edges: "xexample.com" lacks the dot before the domain,
// "a_b.example.com" has a character outside the allowed set, and ".example.com" passes with an
// empty label.
TEST(AllowListPattern, HostMatchingAgreesWithRegex) {
    const std::vector<std::string> patterns = {"example.com", "*.example.com", "*.", "*.a-b.io"};
    const std::vector<std::string> hosts = {"example.com", "EXAMPLE.com", "www.example.com", "a.b.Example.Com",
                                            "xexample.com", "-.example.com", ".example.com", "a_b.example.com",
                                            "x.", "a-b.io", "z.A-B.io", "a.b.", "example.co"};
    for (const auto& h : patterns) {
        TSRAllowListPattern pattern(std::nullopt, h, std::nullopt, std::nullopt);
        // A leading "*." becomes an optional run of letters, digits, dots and hyphens that ends in
        // a dot, placed before the rest of the host. For the pattern "*." the rest is empty, so a
        // host such as "x." matches.
        std::string regex = h.rfind("*.", 0) == 0
                                ? "([a-z0-9.-]*\\.)?" + TSRAllowListPattern::regexFromPattern(h.substr(2), false)
                                : TSRAllowListPattern::regexFromPattern(h, false);
        for (const auto& host : hosts)
            EXPECT_EQ(pattern.matches(url("https://" + host + "/")), regexMatches(regex, true, host))
                << "pattern " << h << " host " << host;
    }
}

}  // namespace
