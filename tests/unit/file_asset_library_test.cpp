/*
 * Exercises the simulated photo library and the file plug-in's handling of assets-library URLs. A
 * picture is written to a temporary source directory and imported under an identifier, which
 * yields an asset URL; the test passes that URL to call(), which runs one plug-in action and
 * returns its answer. The library's records and media live inside the test's container, so each
 * test starts with none, while the photo permission is process-wide and is reset by the base
 * fixture. The last test calls the filesystem class directly to check how URLs and paths map.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "TSRAssetLibraryFilesystem.h"
#include "file_fixture.h"
#include "platform/PhotoLibrary.h"

namespace {
using tsrtest::Answer;
using tsrtest::FilePluginTest;
using tsrtest::readFile;
using tsrtest::writeFile;

// Adds a source directory, separate from the app's container, to hold pictures before they are
// imported.
class AssetLibraryTest : public FilePluginTest {
protected:
    // Adds a picture to the device's library and returns its asset URL.
    std::string addPicture(const std::string& bytes, const std::string& id = "PIC-1",
                           const std::string& name = "IMG_0001.JPG") {
        writeFile(source.path() + "/" + name, bytes);
        // The fixed date lets tests compare exact times: 2024-05-06T07:08:09.5Z is 1714979289500
        // milliseconds since 1970, with the half second as the final 500.
        auto added = platform::PhotoLibrary::current()->addMedia(source.path() + "/" + name, id, name,
                                                                 std::string("2024-05-06T07:08:09.5Z"));
        // ASSERT_TRUE can't be used in a function that returns a value, so a failed import is
        // recorded here and the test goes on with an empty URL.
        EXPECT_TRUE(added.url) << added.error;
        return added.url.value_or("");
    }
    tsrtest::TempDir source;
};

TEST_F(AssetLibraryTest, AddMediaGivesAssetURLs) {
    auto library = platform::PhotoLibrary::current();
    // The extension is upper-cased and appears twice. The identifier is percent-encoded, so "A
    // B&C" becomes A%20B%26C and its & can't be taken for the start of another query parameter.
    EXPECT_EQ(addPicture("jpeg", "A B&C", "beach.jpeg"), "assets-library://asset/asset.JPEG?id=A%20B%26C&ext=JPEG");
    auto asset = library->assetForURLNow("assets-library://asset/asset.JPEG?id=A%20B%26C&ext=JPEG");
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->identifier, "A B&C");
    EXPECT_EQ(asset->fileName, "beach.jpeg");
    EXPECT_EQ(asset->mimeType, "image/jpeg");
    EXPECT_EQ(asset->size, 4u);
    EXPECT_DOUBLE_EQ(asset->creationDate, 1714979289500.0);
    // The extension must match as well as the identifier, so the right id with PNG finds nothing.
    EXPECT_EQ(library->assetForURLNow("assets-library://asset/asset.PNG?id=A%20B%26C&ext=PNG"), std::nullopt);

    writeFile(source.path() + "/clip.mov", "movie");
    // Without an identifier the library makes one up, so only the part of the URL before it can be
    // checked.
    auto generated = library->addMedia(source.path() + "/clip.mov");
    ASSERT_TRUE(generated.url);
    EXPECT_EQ(generated.url->rfind("assets-library://asset/asset.MOV?id=", 0), 0u);
    EXPECT_EQ(library->assets().size(), 2u);

    // The same identifier replaces the asset.
    addPicture("newer", "A B&C", "beach.jpeg");
    // The size goes from the 4 bytes of "jpeg" to the 5 of "newer", while the count stays at 2.
    EXPECT_EQ(library->assetWithIdentifier("A B&C")->size, 5u);
    EXPECT_EQ(library->assets().size(), 2u);

    // The failures are, in turn, a source file that doesn't exist, a name without an extension and
    // a date that can't be parsed. Each must give an error text and no URL.
    for (const auto& bad : {library->addMedia(source.path() + "/none.jpg"),
                            library->addMedia(source.path() + "/clip.mov", std::nullopt, std::string("noext")),
                            library->addMedia(source.path() + "/clip.mov", std::nullopt, std::nullopt,
                                              std::string("yesterday"))}) {
        EXPECT_FALSE(bad.url);
        EXPECT_FALSE(bad.error.empty());
    }
}

TEST_F(AssetLibraryTest, CreationDatesTakeEveryISO8601DateForm) {
    auto library = platform::PhotoLibrary::current();
    writeFile(source.path() + "/a.jpg", "jpeg");
    // Each call imports under the same identifier "D", so it replaces the previous asset and the
    // date read back belongs to this call. A refused date comes back as nullopt.
    auto createdAt = [&](const std::string& created) -> std::optional<double> {
        auto added = library->addMedia(source.path() + "/a.jpg", std::string("D"), std::nullopt, created);
        if (!added.url) return std::nullopt;
        return library->assetWithIdentifier("D")->creationDate;
    };
    // A date alone is the start of that day in UTC.
    const auto midnight = createdAt("2020-01-02T00:00:00Z");
    ASSERT_EQ(midnight, 1577923200000.0);
    // These are the calendar date with and without dashes, the day of the year, and the week date.
    // Week 1 of 2020 starts on Monday 30 December 2019, so its fourth day is 2 January.
    for (const char* date : {"2020-01-02", "20200102", "2020-002", "2020-W01-4"})
        EXPECT_EQ(createdAt(date), midnight) << date;
    // 03:04:05 is 11045 seconds after midnight, which adds 11045000 to 1577923200000.
    EXPECT_EQ(createdAt("2020-01-02T03:04:05Z"), 1577934245000.0);
    // A bad date is an error and doesn't fall back to a default. Among these are a month 13 and a
    // T with no time after it.
    for (const char* bad : {"2020-13-01", "2020-01-02T", "02.01.2020", ""})
        EXPECT_EQ(createdAt(bad), std::nullopt) << bad;
}

TEST_F(AssetLibraryTest, EntriesNeedNoAsset) {
    // Resolving builds the entry from the URL alone, without looking the asset up. The name
    // therefore keeps the query, and the URL's host "asset" becomes the first part of fullPath.
    Answer a = call("resolveLocalFileSystemURI", {"assets-library://asset/asset.JPG?id=X&ext=JPG"});
    ASSERT_EQ(a.status, TSRCommandStatus_OK);
    EXPECT_EQ(a.message, (Json{{"isFile", true},
                               {"isDirectory", false},
                               {"name", "asset.JPG?id=X&ext=JPG"},
                               {"fullPath", "/asset/asset.JPG?id=X&ext=JPG"},
                               {"filesystemName", "assets-library"},
                               {"nativeURL", "assets-library://asset/asset.JPG?id=X&ext=JPG"}}));
    // Reading does need the asset, so the same URL now fails with not found. The arguments 0 and
    // -1 ask for everything from the start to the end.
    Answer read = call("readAsArrayBuffer", {"assets-library://asset/asset.JPG?id=X&ext=JPG", 0, -1});
    EXPECT_EQ(read.status, TSRCommandStatus_IO_EXCEPTION);
    EXPECT_EQ(read.message, FileErrorNotFound);
}

TEST_F(AssetLibraryTest, ReadsAndMetadata) {
    const std::string url = addPicture("0123456789");
    Answer whole = call("readAsDataURL", {url, 0, -1});
    EXPECT_EQ(whole.message, "data:image/jpeg;base64,MDEyMzQ1Njc4OQ==");
    // The end is exclusive: 2 to 5 gives the characters at 2, 3 and 4.
    EXPECT_EQ(call("readAsBinaryString", {url, 2, 5}).message, "234");
    // The tsrfile form of the URL reaches the same asset, with the filesystem name as its first
    // path part.
    const std::string tsrURL = "tsrfile://localhost/assets-library/asset/asset.JPG?id=PIC-1&ext=JPG";
    EXPECT_EQ(call("readAsText", {tsrURL, "UTF-8", 7, -1}).message, "789");

    Answer meta = call("getFileMetadata", {url});
    ASSERT_EQ(meta.status, TSRCommandStatus_OK);
    EXPECT_EQ(meta.message["size"], 10);
    // Metadata comes from the library, so the name is the picture's own file name, unlike the
    // URL-derived name of a resolved entry. The modification date is the asset's creation date.
    EXPECT_EQ(meta.message["name"], "IMG_0001.JPG");
    EXPECT_EQ(meta.message["type"], "image/jpeg");
    EXPECT_EQ(meta.message["fullPath"], "/asset/asset.JPG?id=PIC-1&ext=JPG");
    EXPECT_DOUBLE_EQ(meta.message["lastModifiedDate"].get<double>(), 1714979289500.0);

    Answer none = call("getFileMetadata", {"assets-library://asset/asset.JPG?id=nope&ext=JPG"});
    EXPECT_EQ(none.status, TSRCommandStatus_IO_EXCEPTION);
    EXPECT_EQ(none.message, FileErrorNotFound);
}

TEST_F(AssetLibraryTest, AnAssetLargerThanMemoryCannotBeRead) {
    const std::string url = addPicture("0123456789");
    // The stored file becomes a sparse terabyte, and the library's record says so.
    const std::string library = platform::AppContainer::root() + "/.device/PhotoLibrary";
    // The index is edited behind the library's back. The test relies on the library picking up the
    // new size from this file.
    Json index = Json::parse(readFile(library + "/index.json"));
    ASSERT_EQ(index.size(), 1u);
    // 2 to the power 40 is 1099511627776 bytes. Growing the file with truncate leaves a hole, so
    // it takes almost no disk space, and the test is skipped where the call fails.
    const uint64_t terabyte = uint64_t{1} << 40;
    if (::truncate((library + "/media/" + index[0]["file"].get<std::string>()).c_str(),
                   static_cast<off_t>(terabyte)) != 0)
        GTEST_SKIP() << "no sparse files here";
    index[0]["size"] = terabyte;
    writeFile(library + "/index.json", index.dump());
    // Each way of reading the whole asset must answer with an error instead of failing on the
    // allocation.
    for (const char* action : {"readAsArrayBuffer", "readAsDataURL", "readAsBinaryString"}) {
        Answer a = call(action, {url, 0, -1});
        EXPECT_EQ(a.status, TSRCommandStatus_IO_EXCEPTION) << action;
        EXPECT_EQ(a.message, FileErrorNotReadable) << action;
    }
    // A range that fits is still read.
    EXPECT_EQ(call("readAsBinaryString", {url, 0, 3}).message, "012");
}

TEST_F(AssetLibraryTest, RefusedAccess) {
    const std::string url = addPicture("0123456789");
    // Access is denied only after the picture is in, so the failures below come from the
    // permission and not from a missing asset.
    platform::Authorization::authorize("photos", platform::AuthorizationStatus::Denied);
    tsrtest::LogCapture log;
    Answer read = call("readAsArrayBuffer", {url, 0, -1});
    EXPECT_EQ(read.status, TSRCommandStatus_IO_EXCEPTION);
    // The page gets only an error code for a read, and the description goes to the log. Metadata
    // differs: its answer carries the description itself.
    EXPECT_EQ(read.message, FileErrorSecurity);
    EXPECT_TRUE(log.hasLine(std::string("Error: ") + platform::PhotoLibrary::kDeniedDescription));

    Answer meta = call("getFileMetadata", {url});
    EXPECT_EQ(meta.status, TSRCommandStatus_IO_EXCEPTION);
    EXPECT_EQ(meta.message, platform::PhotoLibrary::kDeniedDescription);

    // The target directory must exist, so that the copy can fail only because of the denied
    // access.
    std::filesystem::create_directories(documents());
    EXPECT_EQ(call("copyTo", {url, "tsrfile://localhost/persistent/", "copy.jpg"}).message, FileErrorSecurity);

    // With the question still open, the read asks for access, the simulated device grants it, and
    // the status stays granted afterwards.
    platform::Authorization::authorize("photos", platform::AuthorizationStatus::NotDetermined);
    EXPECT_EQ(call("readAsArrayBuffer", {url, 0, 2}).status, TSRCommandStatus_OK);
    EXPECT_EQ(platform::Authorization::status("photos"), platform::AuthorizationStatus::Granted);
}

TEST_F(AssetLibraryTest, EverythingElseIsRefused) {
    const std::string url = "assets-library://asset/asset.JPG?id=X&ext=JPG";
    struct Case {
        const char* action;
        Json args;
        int status;
        Json message;
    };
    // Refusals come in three forms: a malformed-URL status with a sentence, an I/O status with an
    // error code, and for setMetadata a plain error with a null message. No asset X exists, so
    // none of them depends on finding it. In the last row the library is the destination, and the
    // answer is invalid modification even though the source file was never created.
    const std::vector<Case> cases = {
        {"getFile", {url, "a"}, TSRCommandStatus_MALFORMED_URL_EXCEPTION,
         "getFile not supported for assets-library URLs."},
        {"readEntries", {url}, TSRCommandStatus_MALFORMED_URL_EXCEPTION,
         "readEntries not supported for assets-library URLs."},
        {"removeRecursively", {url}, TSRCommandStatus_MALFORMED_URL_EXCEPTION,
         "removeRecursively not supported for assets-library URLs."},
        {"remove", {url}, TSRCommandStatus_IO_EXCEPTION, FileErrorInvalidModification},
        {"write", {url, "x", 0}, TSRCommandStatus_IO_EXCEPTION, FileErrorNoModificationAllowed},
        {"truncate", {url, 0}, TSRCommandStatus_IO_EXCEPTION, FileErrorNoModificationAllowed},
        {"getParent", {url}, TSRCommandStatus_IO_EXCEPTION, FileErrorNotReadable},
        {"setMetadata", {url, Json::object()}, TSRCommandStatus_ERROR, nullptr},
        {"copyTo", {"tsrfile://localhost/persistent/a", url, "b"}, TSRCommandStatus_IO_EXCEPTION,
         FileErrorInvalidModification},
    };
    for (const auto& c : cases) {
        Answer a = call(c.action, c.args);
        EXPECT_EQ(a.status, c.status) << c.action;
        EXPECT_EQ(a.message, c.message) << c.action;
    }
}

TEST_F(AssetLibraryTest, CopyAndMoveIntoALocalDirectory) {
    const std::string url = addPicture("picture-bytes");
    std::filesystem::create_directories(documents() + "/in");
    writeFile(documents() + "/in/old.jpg", "old");
    // The name is already taken in the target directory, and the copy replaces the old content.
    Answer copied = call("copyTo", {url, "tsrfile://localhost/persistent/in", "old.jpg"});
    ASSERT_EQ(copied.status, TSRCommandStatus_OK);
    EXPECT_EQ(copied.message["fullPath"], "/in/old.jpg");
    EXPECT_EQ(copied.message["isDirectory"], false);
    EXPECT_EQ(readFile(documents() + "/in/old.jpg"), "picture-bytes");

    Answer moved = call("moveTo", {url, "tsrfile://localhost/persistent/in", "moved.jpg"});
    EXPECT_EQ(moved.status, TSRCommandStatus_OK);
    EXPECT_EQ(readFile(documents() + "/in/moved.jpg"), "picture-bytes");
    // A move out of the library acts as a copy: the file appears in the directory and the asset
    // stays.
    EXPECT_TRUE(platform::PhotoLibrary::current()->assetWithIdentifier("PIC-1"));

    Answer missing = call("copyTo", {"assets-library://asset/asset.JPG?id=none&ext=JPG",
                                     "tsrfile://localhost/persistent/in", "x.jpg"});
    EXPECT_EQ(missing.message, FileErrorNotFound);
    // A copy that fails must not leave an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(documents() + "/in/x.jpg"));
    // Two steps up from /in leads out of the persistent root into the container itself. The name
    // is refused as not found, and nothing is written there.
    Answer escaping = call("copyTo", {url, "tsrfile://localhost/persistent/in", "../../x.jpg"});
    EXPECT_EQ(escaping.message, FileErrorNotFound);
    EXPECT_FALSE(std::filesystem::exists(container() + "/x.jpg"));
}

TEST_F(AssetLibraryTest, PhotoLibraryURLs) {
    EXPECT_EQ(TSRAssetLibraryFilesystem::assetLibraryURLForLocalURL(
                  TSRFilesystemURL("tsrfile://localhost/assets-library/asset/a.JPG?id=1")),
              "assets-library://asset/a.JPG?id=1");
    EXPECT_EQ(TSRAssetLibraryFilesystem::assetLibraryURLForLocalURL(
                  TSRFilesystemURL("assets-library://asset/a.JPG?id=1")),
              "assets-library://asset/a.JPG?id=1");
    TSRAssetLibraryFilesystem assets("assets-library");
    // The path leaves out both host and query. "asset" is the host in the first form and drops
    // out, but it is a path part in the tsrfile form, so there it stays.
    EXPECT_EQ(assets.filesystemPathForURL(TSRFilesystemURL("assets-library://asset/a.JPG?id=1")), "/a.JPG");
    EXPECT_EQ(assets.filesystemPathForURL(TSRFilesystemURL("tsrfile://localhost/assets-library/asset/a.JPG")),
              "/asset/a.JPG");
}

}  // namespace
