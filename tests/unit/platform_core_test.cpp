// The platform core: base64, URLs, plists and user defaults, the notification centre, dispatch.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "TestSupport.h"
#include "platform/AppContainer.h"
#include "platform/Base64.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/Plist.h"
#include "platform/Url.h"
#include "platform/UserDefaults.h"

using platform::Url;

// Each pass encodes the buffer and then grows it by one byte, so lengths 0 to 399 are tried and
// all three remainders modulo 3, with their different padding, come up. Because 37 is odd, n * 37
// + 11 cut to a byte takes all 256 values before it repeats.
TEST(Base64, RoundTripsEveryLength) {
    std::vector<uint8_t> bytes;
    for (int n = 0; n < 400; ++n) {
        auto decoded = platform::base64DecodeStrict(platform::base64Encode(bytes));
        ASSERT_TRUE(decoded) << n;
        EXPECT_EQ(*decoded, bytes);
        bytes.push_back(static_cast<uint8_t>(n * 37 + 11));
    }
    // Fixed texts are needed as well, because an encoder and a decoder sharing one mistake would
    // still pass the round trip. Three bytes fill a group of four characters; two bytes leave one
    // padding character.
    EXPECT_EQ(platform::base64Encode(std::vector<uint8_t>{0, 1, 2}), "AAEC");
    EXPECT_EQ(platform::base64Encode(std::vector<uint8_t>{'h', 'i'}), "aGk=");
}

// Large inputs are encoded in blocks; lengths around the block size and appending after text that
// is already there give what GLib's encoder gives.
TEST(Base64, LargeInputsAcrossBlockBoundaries) {
    // 3072 is 1024 groups of three bytes, so a block of that size ends without padding. Its
    // neighbours 3071, 3073 and 3074 leave 2, 1 and 2 bytes over, 6144 is exactly two such blocks,
    // and 9217 is three blocks and one byte.
    for (size_t length : {3071u, 3072u, 3073u, 3074u, 6144u, 9217u, 100000u}) {
        std::vector<uint8_t> bytes(length);
        for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 131 + length);
        // GLib returns a newly allocated string that the caller owns, hence the g_free after the
        // comparison.
        gchar* reference = g_base64_encode(bytes.data(), bytes.size());
        std::string out = "data:;base64,";
        platform::base64EncodeAppend(bytes.data(), bytes.size(), out);
        EXPECT_EQ(out, std::string("data:;base64,") + reference) << length;
        g_free(reference);
        // The prefix is 13 characters long, so substr(13) leaves just the encoded part for the
        // decoder.
        EXPECT_EQ(platform::base64DecodeStrict(out.substr(13)), bytes) << length;
    }
    // Every byte value at a place decoded in 32-character blocks and at one decoded in the tail:
    // the alphabet decodes as GLib decodes it, anything else refuses the text.
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // 150 bytes give 200 characters without padding, so the replaced character never lands on a
    // '='. Index 37 lies in the second run of 32 characters, and index 197 lies in the 8 left over
    // after six such runs (192).
    const std::string base = platform::base64Encode(std::vector<uint8_t>(150, 0x5A));
    for (size_t at : {size_t(37), base.size() - 3}) {
        for (int value = 0; value < 256; ++value) {
            std::string text = base;
            text[at] = static_cast<char>(value);
            auto decoded = platform::base64DecodeStrict(text);
            // The terminating NUL is not part of what std::string::find searches, so value 0 takes
            // this branch. It has to, because the reference decoder below reads a C string and
            // would stop at an embedded NUL.
            if (alphabet.find(static_cast<char>(value)) == std::string::npos) {
                EXPECT_FALSE(decoded) << at << " " << value;
                continue;
            }
            gsize length = 0;
            guchar* reference = g_base64_decode(text.c_str(), &length);
            ASSERT_TRUE(decoded) << at << " " << value;
            EXPECT_EQ(*decoded, std::vector<uint8_t>(reference, reference + length)) << at << " " << value;
            g_free(reference);
        }
    }
    // One character outside the alphabet anywhere in a long text refuses all of it.
    const std::string good = platform::base64Encode(std::vector<uint8_t>(3000, 0xAB));
    // 3000 bytes give 4000 characters, again without padding. Indexes 0 to 3 cover the four places
    // of a group, size - 5 is the last place of the group before the final one, and size - 2 puts
    // a '=' in the final group with an ordinary character after it.
    for (size_t at : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(1501), good.size() - 5, good.size() - 2}) {
        for (char bad : {'=', '*', '\n', '\x80'}) {
            std::string text = good;
            text[at] = bad;
            EXPECT_FALSE(platform::base64DecodeStrict(text)) << at << " " << int(bad);
        }
    }
}

TEST(Base64, StrictDecodingRefusesWhatLenientDecodersAccept) {
    // The refused forms are absent padding (AAE, aGk), padding inside a group (AA=C), one '=' too
    // many (AAE==), nothing but padding, a character outside the alphabet, and white space
    // anywhere, even a line end after an otherwise valid text.
    for (const char* bad : {"AAE", "AA=C", "AAEC\n", "AA EC", "A*EC", "AAE==", "====", "aGk", "aGk=\r\n"}) {
        EXPECT_FALSE(platform::base64DecodeStrict(bad)) << bad;
    }
    // Empty text is valid and decodes to zero bytes. The check is on the optional, so an empty
    // result must stay distinct from a refusal.
    EXPECT_TRUE(platform::base64DecodeStrict(""));
}

TEST(Url, KeepsSchemeAndHostAsWritten) {
    // Mixed case in the scheme, host and extension shows that nothing is lowercased. path()
    // decodes %20 while rawPath() keeps it, and query() stays encoded, since decoding y=%2F there
    // would lose what the writer escaped.
    auto u = Url::parse("MyApp://Example.COM:8080/a%20b/c.JS?x=1&y=%2F#Top");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->scheme(), "MyApp");
    EXPECT_EQ(u->host(), "Example.COM");
    EXPECT_EQ(u->port(), 8080);
    EXPECT_EQ(u->path(), "/a b/c.JS");
    EXPECT_EQ(u->rawPath(), "/a%20b/c.JS");
    EXPECT_EQ(u->query(), "x=1&y=%2F");
    EXPECT_EQ(u->fragment(), "Top");
    EXPECT_EQ(u->pathExtension(), "JS");
    EXPECT_EQ(u->lastPathComponent(), "c.JS");
    EXPECT_EQ(u->absoluteString(), "MyApp://Example.COM:8080/a%20b/c.JS?x=1&y=%2F#Top");
}

TEST(Url, RejectsTextsWithoutScheme) {
    EXPECT_FALSE(Url::parse("index.html"));
    EXPECT_FALSE(Url::parse("/abs/path"));
    // A port above 65535 makes the whole text unreadable as a URL, rather than being cut down or
    // dropped.
    EXPECT_FALSE(Url::parse("http://host:99999/"));
    // Without "//" there is no authority, so everything after the colon is the path.
    EXPECT_TRUE(Url::parse("tel:+123"));
    EXPECT_EQ(Url::parse("tel:+123")->path(), "+123");
}

TEST(Url, ResolvesReferences) {
    auto base = *Url::parse("http://a/b/c/d;p?q");
    struct Case {
        const char* ref;
        const char* expected;
    } cases[] = {
        {"g", "http://a/b/c/g"},         {"./g", "http://a/b/c/g"},     {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},            {"//g", "http://g"},           {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},     {"#s", "http://a/b/c/d;p?q#s"}, {"../g", "http://a/b/g"},
        {"../../../g", "http://a/g"},    {"", "http://a/b/c/d;p?q"},    {"g:h", "g:h"},
    };
    // A relative path replaces what follows the last slash of the base path, so "g" turns /b/c/d;p
    // into /b/c/g, and dot segments are then removed. Surplus ".." steps stop at the root, "?y"
    // and "#s" keep the file name, and "g:h" has its own scheme and ignores the base.
    for (const auto& c : cases) {
        auto r = base.resolve(c.ref);
        ASSERT_TRUE(r) << c.ref;
        EXPECT_EQ(r->absoluteString(), c.expected) << c.ref;
    }
}

TEST(Url, FileUrlsEncodeAndDecodeThePath) {
    Url f = Url::fileURLWithPath("/tmp/a b/index.html");
    EXPECT_TRUE(f.isFileURL());
    EXPECT_EQ(f.absoluteString(), "file:///tmp/a%20b/index.html");
    EXPECT_EQ(f.path(), "/tmp/a b/index.html");
    // The result keeps its trailing slash. Without it, resolving a relative reference against the
    // folder would replace the folder's own name.
    EXPECT_EQ(f.deletingLastPathComponent().absoluteString(), "file:///tmp/a%20b/");
    EXPECT_EQ(f.resolve("?x=1#top")->absoluteString(), "file:///tmp/a%20b/index.html?x=1#top");
    // '?' and '#' must be escaped in a path or they would start the query or the fragment, while
    // '/' stays a separator. The accented letter is escaped as its two UTF-8 bytes, C3 and A9.
    EXPECT_EQ(platform::percentEncode("a b?c#d/é", platform::UrlCharset::Path), "a%20b%3Fc%23d/%C3%A9");
    // Malformed escapes are copied unchanged: %zz has no hex digits and %4 ends too early. Only
    // %41 becomes a letter.
    EXPECT_EQ(platform::percentDecode("%41%zz%4"), "A%zz%4");
}

TEST(Url, WhatItWritesReadsBackTheSame) {
    struct Case {
        const char* base;
        const char* reference;  // null: the base alone
        const char* text;       // what the URL writes, or null when the base is no URL
    } cases[] = {
        // A path that comes out starting with "//" keeps "/." so it is not read as an authority.
        {"a:b//c", "/.//x", "a:/.//x"},
        // Under an authority a merged path starts with "/" even when the base path has none.
        {"HTTP://H\\x\\y", "..\\z", "HTTP://H/..\\z"},
        // "host:" with a colon left in the host would read back with a port.
        {"https://user:x:", nullptr, nullptr},
        {"https://a:b:/p", nullptr, nullptr},
        {"http://[::1]:/p", nullptr, "http://[::1]/p"},
        {"http://h:/p", nullptr, "http://h/p"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + (c.reference ? c.reference : "-"));
        auto url = platform::Url::parse(c.base);
        if (url && c.reference) url = url->resolve(c.reference);
        if (!c.text) {
            // The streamed message is evaluated only when the expectation fails, that is when url
            // holds a value, so the dereference never touches an empty optional.
            EXPECT_FALSE(url) << url->absoluteString();
            continue;
        }
        ASSERT_TRUE(url);
        EXPECT_EQ(url->absoluteString(), c.text);
        auto again = platform::Url::parse(url->absoluteString());
        ASSERT_TRUE(again);
        EXPECT_EQ(again->absoluteString(), c.text);
        EXPECT_EQ(again->host(), url->host());
        EXPECT_EQ(again->rawPath(), url->rawPath());
    }
}

TEST(Plist, RoundTripsValuesThroughXml) {
    Json value = {{"name", "Tessaro"}, {"count", -3}, {"ratio", 0.5}, {"on", true},
                  {"list", {1, "two"}}, {"nested", {{"k", "v"}}}};
    // The blob is added on its own because a braced list of numbers would become an array of
    // integers, not binary data.
    value["blob"] = Json::binary({0, 1, 255});
    auto back = platform::parsePlist(platform::plistXml(value));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, value);
    EXPECT_FALSE(platform::parsePlist("not a plist"));
}

TEST(Plist, ListsTheLibraryWouldAssertOnAreRefusedNotFatal) {
    // {1: "a"}: a dictionary whose key is an integer, which the library reads without complaint.
    const unsigned char bytes[] = {'b', 'p', 'l', 'i', 's', 't', '0', '0',
                                   0xD1, 0x01, 0x02,  // dictionary of one entry: key object 1, value object 2
                                   0x10, 0x01,        // the integer 1
                                   0x51, 'a',         // the string "a"
                                   0x08, 0x0B, 0x0D,  // where each object starts
                                   0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0,
                                   0, 0, 0, 0, 0, 0, 0, 15};
    // The length is passed explicitly because the data holds zero bytes, at which a plain C string
    // would end.
    EXPECT_FALSE(platform::parsePlist(std::string(reinterpret_cast<const char*>(bytes), sizeof bytes)));
    // The same with a string key reads.
    std::string good(reinterpret_cast<const char*>(bytes), sizeof bytes);
    // Bytes 11 and 12 are the key object. A one-character string takes two bytes just like the
    // integer it replaces, so the table of object offsets stays correct.
    good[11] = 0x51;
    good[12] = 'k';
    auto value = platform::parsePlist(good);
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, Json({{"k", "a"}}));
    // A string holding a NUL, which the library would assert on when read, is refused as well.
    std::string nul = good;
    // Byte 14 is the single character of the value string. Its marker and length are untouched, so
    // the list is still well formed and the NUL alone causes the refusal.
    nul[14] = '\0';
    EXPECT_FALSE(platform::parsePlist(nul));
    EXPECT_FALSE(platform::parsePlist("<plist><dict><key>a&#x0;</key><string>x</string></dict></plist>"));
}

TEST(UserDefaults, PersistsInTheContainerPreferencesFolder) {
    tsrtest::TempDir dir;
    std::string path = dir.path() + "/Library/Preferences/app.plist";
    {
        // The inner scope ends the first object before the second is created, so what the second
        // one returns has to come from the file.
        platform::UserDefaults defaults(path);
        defaults.setObject("abc", "TSRUUID");
        defaults.setObject(7, "APPBadgeConfigKey");
        defaults.removeObject("APPBadgeConfigKey");
    }
    platform::UserDefaults again(path);
    EXPECT_EQ(again.objectForKey("TSRUUID"), "abc");
    EXPECT_TRUE(again.objectForKey("APPBadgeConfigKey").is_null());
}

TEST(Bundle, FindsResourcesAndInfoValues) {
    tsrtest::TempDir dir;
    dir.write("Info.plist", platform::plistXml({{"CFBundleIdentifier", "org.example.app"}}));
    dir.write("www/js/app.js", "x");
    auto bundle = platform::Bundle::bundleWithPath(dir.path());
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->bundleIdentifier(), "org.example.app");
    // A resource is found both with the extension inside the name and an empty type, and with name
    // and type given apart.
    EXPECT_TRUE(bundle->pathForResource("app.js", "", "www/js"));
    EXPECT_TRUE(bundle->pathForResource("app", "js", "www/js"));
    EXPECT_FALSE(bundle->pathForResource("missing.js", "", "www/js"));
    EXPECT_TRUE(bundle->objectForInfoDictionaryKey("Nope").is_null());
    EXPECT_FALSE(platform::Bundle::bundleWithPath(dir.path() + "/nothing"));
}

TEST(Bundle, ADamagedInfoPlistIsLoggedWithItsLineAndColumn) {
    struct Case {
        const char* text;
        const char* line;
    } cases[] = {
        // An element left open: the place where the XML stops being sound.
        {"<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict>\n  <key>A</key><string>x</dict></plist>\n",
         "Info.plist parse error line 3 col 25"},
        // Sound XML that is no property list: its root element.
        {"<?xml version=\"1.0\"?>\n\n  <widget/>\n", "Info.plist parse error line 3 col 2"},
        {"bplist00 damaged", "Info.plist parse error line 1 col 0"},
    };
    // Counting columns from 0, column 25 of the first text is the name in the </dict> that arrives
    // while <string> is still open, and column 2 of the second is where <widget/> starts after two
    // spaces. In all three cases the bundle still opens, and its info values read as null.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        tsrtest::TempDir dir;
        dir.write("Info.plist", c.text);
        tsrtest::LogCapture logs;
        auto bundle = platform::Bundle::bundleWithPath(dir.path());
        ASSERT_TRUE(bundle);
        EXPECT_TRUE(bundle->objectForInfoDictionaryKey("A").is_null());
        EXPECT_TRUE(logs.hasLine(c.line)) << (logs.lines().empty() ? "" : logs.lines().back());
    }
    // A bundle without one says nothing.
    tsrtest::TempDir empty;
    tsrtest::LogCapture logs;
    ASSERT_TRUE(platform::Bundle::bundleWithPath(empty.path()));
    EXPECT_TRUE(logs.lines().empty());
}

TEST(NotificationCenter, DeliversSynchronouslyWithSenderFilterAndForgetsDeadObservers) {
    auto& center = platform::NotificationCenter::defaultCenter();
    int all = 0, filtered = 0;
    int senderA = 0, senderB = 0;
    // The observer's lifetime is tied to this pointer. The center must not keep it alive, or the
    // reset below would not end the deliveries.
    auto observer = std::make_shared<int>(0);
    center.addObserver(std::shared_ptr<const void>(observer), "test.note", [&](const auto&) { ++all; });
    center.addObserver(std::shared_ptr<const void>(observer), "test.note", [&](const auto&) { ++filtered; },
                       &senderA);
    // This post reaches both callbacks, giving 1 and 1. The one from senderB reaches just the
    // unfiltered callback, giving 2 and 1, and the other name reaches neither.
    center.post("test.note", &senderA);
    center.post("test.note", &senderB);
    center.post("other.note", &senderA);
    EXPECT_EQ(all, 2);
    EXPECT_EQ(filtered, 1);
    observer.reset();
    center.post("test.note", &senderA);
    EXPECT_EQ(all, 2);
}

TEST(NotificationCenter, CarriesAnObject) {
    auto& center = platform::NotificationCenter::defaultCenter();
    std::string seen;
    // Here the observer is a bare address whose lifetime the center cannot follow, so it has to be
    // removed by hand before token and seen go out of scope. The center is shared by the whole
    // process and would otherwise call into a dead frame.
    int token = 0;
    center.addObserver(&token, "test.url", [&](const platform::Notification& n) {
        // any_cast needs the exact type and throws on any other, so whoever posts this
        // notification must pass a Url itself and not its text.
        seen = std::any_cast<Url>(n.object).absoluteString();
    });
    center.post("test.url", nullptr, *Url::parse("myapp://open?x=1"));
    center.removeObserver(&token);
    EXPECT_EQ(seen, "myapp://open?x=1");
}

TEST(Dispatch, BackgroundWorkReturnsToTheMainThread) {
    // This flag is written on the background thread and read on the main one, hence the atomic.
    // backOnMain is a plain bool because its write is expected on the main thread.
    std::atomic<bool> ranOffMain{false};
    bool backOnMain = false;
    platform::dispatchBackground([&] {
        ranOffMain = !platform::isMainThread();
        platform::dispatchMain([&] { backOnMain = platform::isMainThread(); });
    });
    // The wait has to cover the background work and also the block that work queues. Both capture
    // locals by reference and would write to dead variables if they ran after the test returned.
    platform::runUntilIdle();
    EXPECT_TRUE(ranOffMain);
    EXPECT_TRUE(backOnMain);
}

TEST(Dispatch, MainQueueRunsInOrderAndDelaysWait) {
    std::vector<int> order;
    // The delayed block is queued first but must run last, so the order comes from the delay and
    // not from the time of queuing.
    platform::dispatchMainAfter(0.05, [&] { order.push_back(3); });
    platform::dispatchMain([&] { order.push_back(1); });
    platform::dispatchMain([&] { order.push_back(2); });
    // Running until idle does not wait for a delayed block that is not yet due, which is why 3 is
    // still absent. The 0.1 s run that follows outlasts the 0.05 s delay.
    platform::runUntilIdle();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    platform::runFor(0.1);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(Url, BackslashEndsTheAuthorityOfWebUrlsAsInBrowsers) {
    // For https the backslash ends the authority, so the text after it, '@' included, no longer
    // belongs to the host. Read the other way, the host would be app.example.com. A custom scheme
    // gives the backslash no such role, and there the host is what follows the '@'.
    auto u = Url::parse("https://evil.org\\@app.example.com/x");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->host(), "evil.org");
    auto custom = Url::parse("myapp://user\\@host/x");
    ASSERT_TRUE(custom);
    EXPECT_EQ(custom->host(), "host");
}
