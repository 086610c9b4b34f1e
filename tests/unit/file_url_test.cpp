/*
 * Checks how a URL text is split into a filesystem name and a path inside it, and how such texts
 * are put together and escaped. The splitting test runs a table through fileSystemURLWithString()
 * and compares both results, with misses included. The other tests cover text that does not parse,
 * the unescaped joined form, the escaping of paths and the scheme constants.
 */
#include <gtest/gtest.h>

#include "TSRFilesystemURL.h"

namespace {

struct UrlCase {
    const char* text;
    std::optional<std::string> name;
    std::optional<std::string> fullPath;
};

TEST(FilesystemURL, SplitsNameAndFullPath) {
    // Percent escapes are decoded in the path but not in the query, so "x%20y.png?v=%20" gives "/x
    // y.png?v=%20". Scheme and host must match in exact case. ".." segments pass through
    // unresolved, so code that uses the path has to deal with them.
    const std::vector<UrlCase> cases = {
        {"tsrfile://localhost/persistent/a/b.txt", "persistent", "/a/b.txt"},
        {"tsrfile://localhost/persistent/my%20file.txt", "persistent", "/my file.txt"},
        {"tsrfile://localhost/temporary/x.png?v=2", "temporary", "/x.png?v=2"},
        {"tsrfile://localhost/temporary/x%20y.png?v=%20", "temporary", "/x y.png?v=%20"},
        {"tsrfile://localhost/persistent", "persistent", ""},
        {"tsrfile://localhost/persistent/", "persistent", ""},
        {"tsrfile://localhost/persistent/dir/", "persistent", "/dir"},
        {"tsrfile://localhost/persistent/%2e%2e/%2e%2e/etc/passwd", "persistent", "/../../etc/passwd"},
        {"tsrfile://localhost/", std::nullopt, ""},
        {"tsrfile://otherhost/persistent/a", std::nullopt, std::nullopt},
        {"tsrfile://LOCALHOST/persistent/a", std::nullopt, std::nullopt},
        {"TSRFILE://localhost/persistent/a", std::nullopt, std::nullopt},
        {"assets-library://asset/asset.JPG?id=X&ext=JPG", "assets-library", "/asset/asset.JPG?id=X&ext=JPG"},
        {"file:///var/x", std::nullopt, std::nullopt},
        {"not a url", std::nullopt, std::nullopt},
        {"tsrfile://localhost/persistent/a b", std::nullopt, std::nullopt},
        {"tsrfile://localhost/persistent/%zz", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        TSRFilesystemURL url = TSRFilesystemURL::fileSystemURLWithString(c.text);
        EXPECT_EQ(url.fileSystemName(), c.name) << c.text;
        EXPECT_EQ(url.fullPath(), c.fullPath) << c.text;
    }
}

TEST(FilesystemURL, UnparsableTextGivesNoURL) {
    TSRFilesystemURL url("a b c");
    EXPECT_FALSE(url.url());
    EXPECT_TRUE(TSRFilesystemURL("tsrfile://localhost/temporary/x").url());
}

TEST(FilesystemURL, AbsoluteURLJoinsNameAndPathUnescaped) {
    TSRFilesystemURL url("tsrfile://localhost/persistent/my%20file.txt");
    EXPECT_EQ(url.absoluteURL(), "tsrfile://localhost/persistent/my file.txt");
}

TEST(FilesystemURL, EscapePathLeavesUrlSyntaxAlone) {
    // A percent sign is itself escaped to %25, so escaping a path twice changes it again.
    // Characters beyond ASCII are escaped byte by byte: the two UTF-8 bytes of the last example
    // become %C3%A9.
    EXPECT_EQ(TSRFilesystemURL::escapePath("/a b/c%d#e?f=g&h:i"), "/a%20b/c%25d%23e?f=g&h:i");
    EXPECT_EQ(TSRFilesystemURL::escapePath("/\"<>[]{}\\^`|"), "/%22%3C%3E%5B%5D%7B%7D%5C%5E%60%7C");
    EXPECT_EQ(TSRFilesystemURL::escapePath("/caf\xc3\xa9"), "/caf%C3%A9");
}

TEST(FilesystemURL, Constants) {
    EXPECT_STREQ(kTSRFilesystemURLPrefix, "tsrfile");
    EXPECT_STREQ(kTSRAssetsLibraryScheme, "assets-library");
    EXPECT_STREQ(kTSRAssetsLibraryPrefix, "assets-library://");
}

}  // namespace
