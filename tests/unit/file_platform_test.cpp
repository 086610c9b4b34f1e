/*
 * Checks the small platform helpers that file handling rests on: the backup flag, free disk space,
 * MIME types by name, per-service authorization and strict base64. The tests call plain functions
 * and share no fixture. Some of the helpers keep process-wide state, namely the container root,
 * the use of extended attributes and the authorization answers, so the tests that change it put it
 * back before they end.
 */
#include <gtest/gtest.h>

#include "file_fixture.h"
#include "platform/Authorization.h"
#include "platform/Base64.h"
#include "platform/FileAttributes.h"
#include "platform/MimeType.h"
#include "TestSupport.h"

namespace {

TEST(BackupFlag, KeptAsAttributeOrInTheRecord) {
    tsrtest::TempDir dir;
    const std::string previousRoot = platform::AppContainer::root();
    platform::AppContainer::setRoot(dir.path() + "/container");
    const std::string file = dir.path() + "/f";
    tsrtest::writeFile(file, "x");
    // Both ways of keeping the flag go through the same steps. Attributes come first and are
    // switched off last, so the flag set right after the loop is kept in the record.
    for (bool attributes : {true, false}) {
        platform::setExtendedAttributesUsable(attributes);
        EXPECT_FALSE(platform::isExcludedFromBackup(file)) << attributes;
        EXPECT_TRUE(platform::setExcludedFromBackup(file, true)) << attributes;
        EXPECT_TRUE(platform::isExcludedFromBackup(file)) << attributes;
        EXPECT_TRUE(platform::setExcludedFromBackup(file, false)) << attributes;
        EXPECT_FALSE(platform::isExcludedFromBackup(file)) << attributes;
        // Marking a missing file fails in either mode, so the record gains no flag for a path that
        // does not exist.
        EXPECT_FALSE(platform::setExcludedFromBackup(dir.path() + "/missing", true)) << attributes;
    }
    // A flag kept in the record is still seen, and cleared, once attributes work again.
    platform::setExcludedFromBackup(file, true);
    platform::setExtendedAttributesUsable(true);
    EXPECT_TRUE(platform::isExcludedFromBackup(file));
    EXPECT_TRUE(platform::setExcludedFromBackup(file, false));
    EXPECT_FALSE(platform::isExcludedFromBackup(file));
    platform::AppContainer::setRoot(previousRoot);
}

TEST(FreeDiskSpace, KnownForExistingPathsOnly) {
    tsrtest::TempDir dir;
    // An unknown amount becomes 0 and so fails this comparison too.
    EXPECT_GT(platform::freeDiskSpace(dir.path()).value_or(0), 0u);
    EXPECT_EQ(platform::freeDiskSpace(dir.path() + "/no/such/dir"), std::nullopt);
}

TEST(MimeTypes, FromTheTypeDatabase) {
    // The case of the extension does not matter.
    EXPECT_EQ(platform::mimeTypeForFileName("/x/a.JPG"), "image/jpeg");
    EXPECT_EQ(platform::mimeTypeForFileName("a.html"), "text/html");
    EXPECT_EQ(platform::mimeTypeForFileName("a.unknownext"), std::nullopt);
    EXPECT_EQ(platform::mimeTypeForFileName(""), std::nullopt);
}

TEST(MimeTypes, ComeFromTheExtensionAlone) {
    // The database also knows some whole names; the type is still taken from the extension only.
    struct Case {
        const char* name;
        std::optional<std::string> mime;
    } cases[] = {
        {"README", std::nullopt},         {"/docs/Makefile", std::nullopt},  {"/x/.profile", std::nullopt},
        {"trailing.", std::nullopt},      {"/d.dir/README", std::nullopt},   {"notes.TXT", "text/plain"},
        {"/x/archive.tar.gz", "application/gzip"},
    };
    // Only the text after the last dot of the last component counts. The dot in "/d.dir/README"
    // belongs to the folder, the one in ".profile" starts the name, and "archive.tar.gz" is typed
    // by "gz" alone.
    for (const auto& c : cases) EXPECT_EQ(platform::mimeTypeForFileName(c.name), c.mime) << c.name;
}

TEST(Authorization, AnswersPerService) {
    using platform::Authorization;
    using platform::AuthorizationStatus;
    // Answers are static, so they are cleared before and after the test.
    Authorization::reset();
    EXPECT_EQ(Authorization::status("photos"), AuthorizationStatus::NotDetermined);
    Authorization::authorize("camera", AuthorizationStatus::Denied);
    EXPECT_EQ(Authorization::request("camera"), AuthorizationStatus::Denied);
    // Requesting a service with no stored answer grants it and stores the grant, as the next line
    // shows. A stored answer, like the denial for the camera, is returned unchanged.
    EXPECT_EQ(Authorization::request("photos"), AuthorizationStatus::Granted);
    EXPECT_EQ(Authorization::status("photos"), AuthorizationStatus::Granted);
    for (const char* name : {"granted", "denied", "notDetermined"})
        EXPECT_STREQ(Authorization::nameOfStatus(*Authorization::statusFromName(name)), name);
    EXPECT_EQ(Authorization::statusFromName("maybe"), std::nullopt);
    Authorization::reset();
}

}  // namespace

namespace {

// ArrayBuffer data the page writes arrive as strict base64.
TEST(ArrayBufferData, StrictBase64) {
    std::vector<uint8_t> bytes;
    // The data grows from 0 to 9 bytes, so each padding length (none, one or two signs) is met
    // several times.
    for (int length = 0; length < 10; ++length) {
        auto decoded = platform::base64DecodeStrict(platform::base64Encode(bytes));
        ASSERT_TRUE(decoded) << length;
        EXPECT_EQ(*decoded, bytes) << length;
        bytes.push_back(static_cast<uint8_t>(250 - length * 7));
    }
    // Covers wrong lengths, missing, surplus or misplaced padding, white space, and "-" from the
    // URL-safe alphabet.
    for (const char* bad : {"A", "AB=", "A===", "AB=C", "AB\nC", "AB C", "====", "AAA-"})
        EXPECT_FALSE(platform::base64DecodeStrict(bad)) << bad;
}

}  // namespace
