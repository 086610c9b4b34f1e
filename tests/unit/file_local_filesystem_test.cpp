#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "TSRLocalFilesystem.h"
#include "file_fixture.h"
#include "platform/FileAttributes.h"
#include "TestSupport.h"

namespace {
using tsrtest::readFile;
using tsrtest::writeFile;

class LocalFilesystemTest : public ::testing::Test {
protected:
    // The filesystem's root lies in the app's data container, as in the app: the app sandbox
    // lets the page reach it.
    void SetUp() override {
        // The container root is static state shared by the whole process, so the old value is
        // saved here and put back in TearDown. Without that, tests running later would still see
        // this test's directory as the container.
        previousRoot = platform::AppContainer::root();
        platform::AppContainer::setRoot(dir.path());
        fs = std::make_shared<TSRLocalFilesystem>("persistent", dir.path() + "/root");
    }
    void TearDown() override { platform::AppContainer::setRoot(previousRoot); }

    std::string root() const { return dir.path() + "/root"; }
    static TSRFilesystemURL url(const std::string& fullPath) {
        return TSRFilesystemURL("tsrfile://localhost/persistent" + TSRFilesystemURL::escapePath(fullPath));
    }
    TSRPluginResult getFile(const std::string& base, const std::optional<std::string>& path, Json options) {
        return fs->getFileForURL(url(base), path, options);
    }
    // For failed results only: their message is the bare error number. A successful entry is an
    // object, and get<int> would throw on it.
    static int code(const TSRPluginResult& result) { return result.message().get<int>(); }

    // Runs a copy (isCopy true) or a move with fs as both source and destination, and returns what
    // the callback received. The lambda holds references to locals, so it must run before this
    // helper returns. Counting the calls catches an operation that answers twice or not at all.
    TSRPluginResult copy(const std::string& src, const std::string& destDir, const std::string& name, bool isCopy) {
        // The NO_RESULT start value makes a callback that never ran differ from both a success and
        // an error the tests expect.
        TSRPluginResult answer(TSRCommandStatus_NO_RESULT, nullptr);
        int calls = 0;
        fs->copyFileToURL(url(destDir), name, fs, url(src), isCopy, [&](TSRPluginResult r) {
            answer = std::move(r);
            ++calls;
        });
        EXPECT_EQ(calls, 1);
        return answer;
    }

    tsrtest::LogCapture quietLog;
    // Members are destroyed in reverse order, so fs is released before the directory its root lies
    // in.
    tsrtest::TempDir dir;
    std::string previousRoot;
    std::shared_ptr<TSRLocalFilesystem> fs;
};

TEST_F(LocalFilesystemTest, NormalizePathResolvesParentSegmentsWithoutClimbing) {
    // A ".." drops the segment before it, and one with nothing left to drop disappears. For
    // "/a/../../../b" the first ".." removes "a", the other two find nothing, and "/b" remains. A
    // "." segment is kept, and a relative path stays relative.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/a/b/../c", "/a/c"}, {"/a/b/../../c", "/c"}, {"/../x", "/x"},      {"a/./b", "a/./b"},
        {"/a/../../../b", "/b"}, {"a/b/../../..", ""},  {"/a/b/c/../..", "/a"}, {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(TSRLocalFilesystem::normalizePath(in), out) << in;
}

TEST_F(LocalFilesystemTest, DevicePathsStayInsideTheRoot) {
    // The path is refused as soon as its depth falls below the root, even if it would come back
    // later. In "/a/./../.." the "." adds no depth, so the count goes 1, 1, 0, -1 and the answer
    // is nullopt. A harmless ".." is passed through unresolved, as "/a/../b" shows. The last path
    // is built with an explicit length of 4 so that the embedded NUL is really part of it.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"/a/b.txt", root() + "/a/b.txt"},
        {"/dir/", root() + "/dir"},
        {"", root()},
        {"/", root()},
        {"/x.png?v=2", root() + "/x.png"},
        {"x", root() + "/x"},  // never the sibling "<root>x"
        {"/a/../b", root() + "/a/../b"},
        {"/..", std::nullopt},
        {"/../../etc/passwd", std::nullopt},
        {"/a/../../b", std::nullopt},
        {"/a/./../..", std::nullopt},
        {"/ok?/../../..", root() + "/ok"},  // the query is no part of the path
        {std::string("/a\0b", 4), std::nullopt},
    };
    for (const auto& [fullPath, device] : cases) EXPECT_EQ(fs->filesystemPathForFullPath(fullPath), device) << fullPath;
}

TEST_F(LocalFilesystemTest, FullPathsOnlyForWholeRootComponents) {
    EXPECT_EQ(fs->fullPathForFileSystemPath(root() + "/a/b"), "/a/b");
    EXPECT_EQ(fs->fullPathForFileSystemPath(root()), "");
    // Shares its leading text with the root but is a sibling folder, so a plain prefix comparison
    // would be wrong here.
    EXPECT_EQ(fs->fullPathForFileSystemPath(root() + "2/a"), std::nullopt);
    EXPECT_EQ(fs->fullPathForFileSystemPath("/elsewhere"), std::nullopt);

    // A root of "/" already ends in the separator, so removing it from "/var/x" leaves "var/x"
    // without a leading slash. The way back must therefore accept both spellings without doubling
    // the slash, and the URL must still get one after the filesystem name.
    TSRLocalFilesystem slash("root", "/");
    EXPECT_EQ(slash.fullPathForFileSystemPath("/var/x"), "var/x");
    EXPECT_EQ(slash.filesystemPathForFullPath("var/x"), "/var/x");
    EXPECT_EQ(slash.filesystemPathForFullPath("/var/x"), "/var/x");
    auto u = slash.URLforFilesystemPath("/var/my x");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->url()->absoluteString(), "tsrfile://localhost/root/var/my%20x");
    EXPECT_EQ(u->fullPath(), "/var/my x");
}

TEST_F(LocalFilesystemTest, NestingTestIsTextual) {
    // The four cases fit a rule on text alone: the destination is refused when it begins with the
    // source and a "/" follows somewhere in the rest. "-backup" has none and passes, while "2/x"
    // has one, so a folder inside the sibling "dir2" is refused just as a real child is.
    EXPECT_TRUE(TSRLocalFilesystem::canCopyMoveSrc("/docs/dir", "/docs/dir-backup"));
    EXPECT_FALSE(TSRLocalFilesystem::canCopyMoveSrc("/docs/dir", "/docs/dir/sub"));
    EXPECT_FALSE(TSRLocalFilesystem::canCopyMoveSrc("/docs/dir", "/docs/dir2/x"));
    EXPECT_TRUE(TSRLocalFilesystem::canCopyMoveSrc("/docs/dir", "/other/place"));
}

TEST_F(LocalFilesystemTest, GetFileJoinsAndNormalises) {
    // The lookups below pass null options, so nothing is created and the three target files must
    // exist beforehand.
    std::filesystem::create_directories(root() + "/a");
    writeFile(root() + "/a/c", "");
    writeFile(root() + "/y", "");
    writeFile(root() + "/a/b", "");
    // The requested path is joined to the base "/a" first and normalised afterwards: "x/../../y"
    // becomes "/a/x/../../y" and then "/y". A leading slash does not make the request absolute,
    // since "/b" still means "/a/b", and trailing slashes are dropped.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"b/../c", "/a/c"}, {"x/../../y", "/y"}, {"/b", "/a/b"}, {"b//", "/a/b"}};
    for (const auto& [requested, fullPath] : cases) {
        auto result = getFile("/a", requested, nullptr);
        ASSERT_EQ(result.status(), TSRCommandStatus_OK) << requested;
        EXPECT_EQ(result.message()["fullPath"], fullPath) << requested;
    }
}

TEST_F(LocalFilesystemTest, GetFileDecisions) {
    std::filesystem::create_directories(root() + "/d");
    writeFile(root() + "/f", "x");
    struct Case {
        std::string path;
        Json options;
        int code;  // 0: success
    };
    // Flags count when they are true or a nonzero number; the string "true" does not, so that row
    // ends in NotFound. A colon in the name is refused even with create, and missing parent
    // folders are not made. The last row asks for a file where a directory exists: with create it
    // succeeds, while the second row, the same request without create, is a type mismatch.
    const std::vector<Case> cases = {
        {"a:b", Json{{"create", true}}, FileErrorEncoding},
        {"d", nullptr, FileErrorTypeMismatch},
        {"f", Json{{"getDir", 1}}, FileErrorTypeMismatch},
        {"missing", nullptr, FileErrorNotFound},
        {"missing", Json{{"create", "true"}}, FileErrorNotFound},
        {"f", Json{{"create", true}, {"exclusive", true}}, FileErrorPathExists},
        {"no/parents/dir", Json{{"create", true}, {"getDir", true}}, FileErrorAbort},
        {"f", Json{{"create", true}}, 0},
        {"d", Json{{"create", 1}}, 0},
    };
    for (const auto& c : cases) {
        auto result = getFile("", c.path, c.options);
        if (c.code == 0) {
            EXPECT_EQ(result.status(), TSRCommandStatus_OK) << c.path;
        } else {
            EXPECT_EQ(result.status(), TSRCommandStatus_IO_EXCEPTION) << c.path;
            EXPECT_EQ(code(result), c.code) << c.path << " " << c.options.dump();
        }
    }
    // Refused requests must leave no trace on disk, and create on an existing file must keep its
    // content instead of emptying it.
    EXPECT_FALSE(std::filesystem::exists(root() + "/a:b"));
    EXPECT_FALSE(std::filesystem::exists(root() + "/missing"));
    EXPECT_EQ(readFile(root() + "/f"), "x");
    // A request without a path must not yield an entry object.
    EXPECT_FALSE(getFile("", std::nullopt, nullptr).message().is_object());
}

TEST_F(LocalFilesystemTest, GetFileCreatesAndStatesTheKindAskedFor) {
    std::filesystem::create_directories(root() + "/d");
    auto onDir = getFile("", "d", Json{{"create", true}});
    // With create, an entry that already exists is not checked for its kind. The answer repeats
    // what was asked for, here a file, although the disk still holds a directory, so isFile is no
    // proof of the kind in this case.
    EXPECT_EQ(onDir.message()["isFile"], true);
    EXPECT_EQ(onDir.message()["isDirectory"], false);
    EXPECT_TRUE(std::filesystem::is_directory(root() + "/d"));

    // The parent "/d" exists, so one level can be made. The same options fail with FileErrorAbort
    // when parents are missing.
    auto made = getFile("/d", "new", Json{{"create", true}, {"getDir", true}});
    ASSERT_EQ(made.status(), TSRCommandStatus_OK);
    EXPECT_TRUE(std::filesystem::is_directory(root() + "/d/new"));
    auto file = getFile("/d", "new.txt", Json{{"create", true}});
    EXPECT_TRUE(std::filesystem::is_regular_file(root() + "/d/new.txt"));
    EXPECT_EQ(std::filesystem::file_size(root() + "/d/new.txt"), 0u);
    EXPECT_EQ(file.message()["fullPath"], "/d/new.txt");
}

TEST_F(LocalFilesystemTest, EntryDictionary) {
    std::filesystem::create_directories(root() + "/dir");
    writeFile(root() + "/my file.txt", "x");
    Json dirEntry = fs->makeEntryForPath("/dir", true);
    std::vector<std::string> keys;
    for (auto& [k, v] : dirEntry.items()) keys.push_back(k);
    // The keys are compared as an ordered list, so adding, dropping or reordering a field in
    // makeEntryForPath fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{"isFile", "isDirectory", "name", "fullPath", "filesystemName",
                                              "nativeURL"}));
    // Directories get a trailing slash in fullPath and nativeURL but not in name, even though the
    // path passed in has none.
    EXPECT_EQ(dirEntry["fullPath"], "/dir/");
    EXPECT_EQ(dirEntry["name"], "dir");
    EXPECT_EQ(dirEntry["nativeURL"], "file://" + root() + "/dir/");

    // The query stays in fullPath but is cut from name and nativeURL. Only nativeURL is
    // percent-encoded, so the space becomes "%20" there and stays a space elsewhere.
    Json fileEntry = fs->makeEntryForPath("/my file.txt?v=1", false);
    EXPECT_EQ(fileEntry["name"], "my file.txt");
    EXPECT_EQ(fileEntry["fullPath"], "/my file.txt?v=1");
    EXPECT_EQ(fileEntry["nativeURL"], "file://" + root() + "/my%20file.txt");

    // The root has two spellings with different names: an empty path gives an empty name, and "/"
    // gives "/".
    EXPECT_EQ(fs->makeEntryForPath("", true)["name"], "");
    EXPECT_EQ(fs->makeEntryForPath("/", true)["name"], "/");

    // The transformer receives the finished file URL and its result replaces nativeURL as a whole.
    // Passing on rawPath() keeps the escaping and the directory's trailing slash.
    fs->setUrlTransformer([](const platform::Url& u) { return *platform::Url::parse("app://x" + u.rawPath()); });
    EXPECT_EQ(fs->makeEntryForPath("/dir", true)["nativeURL"], "app://x" + root() + "/dir/");
}

TEST_F(LocalFilesystemTest, RemoveRefusesNonEmptyDirectoriesAndRoots) {
    writeFile(root() + "/d/inner", "x");
    // The plain remove takes no directory that still has content, and the refusal must leave the
    // content alone. Only the recursive form clears it, answering OK with a null message.
    auto refused = fs->removeFileAtURL(url("/d"));
    EXPECT_EQ(refused.status(), TSRCommandStatus_IO_EXCEPTION);
    EXPECT_EQ(code(refused), FileErrorInvalidModification);
    EXPECT_TRUE(std::filesystem::exists(root() + "/d/inner"));

    auto removed = fs->recursiveRemoveFileAtURL(url("/d"));
    EXPECT_EQ(removed.status(), TSRCommandStatus_OK);
    EXPECT_TRUE(removed.message().is_null());
    EXPECT_FALSE(std::filesystem::exists(root() + "/d"));

    EXPECT_EQ(code(fs->removeFileAtURL(url("/gone"))), FileErrorNotFound);

    // Spellings of the root or of a directory by "." and ".." remove nothing.
    writeFile(root() + "/keep", "x");
    std::filesystem::create_directories(root() + "/sub");
    for (const char* text : {"tsrfile://localhost/persistent//", "tsrfile://localhost/persistent/sub/..",
                             "tsrfile://localhost/persistent/sub/.", "tsrfile://localhost/persistent/."}) {
        // The URLs are given as raw text and the recursive form is used, because here a wrongly
        // resolved path would delete the most.
        auto result = fs->recursiveRemoveFileAtURL(TSRFilesystemURL(text));
        EXPECT_NE(result.status(), TSRCommandStatus_OK) << text;
    }
    // "sub/.." resolves to the root and gets the root's own error. "sub/." names a directory by a
    // dot and is a syntax error, reported with the general ERROR status and not IO_EXCEPTION.
    EXPECT_EQ(fs->recursiveRemoveFileAtURL(TSRFilesystemURL("tsrfile://localhost/persistent/sub/..")).message(),
              FileErrorNoModificationAllowed);
    auto dot = fs->recursiveRemoveFileAtURL(TSRFilesystemURL("tsrfile://localhost/persistent/sub/."));
    EXPECT_EQ(dot.status(), TSRCommandStatus_ERROR);
    EXPECT_EQ(dot.message(), FileErrorSyntax);
    EXPECT_TRUE(std::filesystem::exists(root() + "/keep"));
    EXPECT_TRUE(std::filesystem::exists(root() + "/sub"));
}

TEST_F(LocalFilesystemTest, ReadEntriesListsWithKinds) {
    std::filesystem::create_directories(root() + "/d/sub");
    writeFile(root() + "/d/.hidden", "x");
    auto result = fs->readEntriesAtURL(url("/d"));
    ASSERT_EQ(result.status(), TSRCommandStatus_OK);
    // Indexed by name so that the checks do not depend on the order of the listing. A size of 2
    // also shows that "." and ".." are left out while hidden files are kept.
    std::map<std::string, Json> byName;
    for (const auto& e : result.message()) byName[e["name"]] = e;
    ASSERT_EQ(byName.size(), 2u);
    EXPECT_EQ(byName["sub"]["fullPath"], "/d/sub/");
    EXPECT_EQ(byName["sub"]["isDirectory"], true);
    EXPECT_EQ(byName[".hidden"]["fullPath"], "/d/.hidden");

    EXPECT_EQ(code(fs->readEntriesAtURL(url("/nope"))), FileErrorNotFound);
    // Listing a plain file gives the same NotFound as listing a missing path.
    EXPECT_EQ(code(fs->readEntriesAtURL(url("/d/.hidden"))), FileErrorNotFound);
}

TEST_F(LocalFilesystemTest, TruncateAndWrite) {
    // Truncating a missing file counts as success with length 0 and does not create it. The
    // plugin's write action depends on this, since it truncates before it writes.
    auto missing = fs->truncateFileAtURL(url("/none"), 3);
    EXPECT_EQ(missing.status(), TSRCommandStatus_OK);
    EXPECT_EQ(missing.message(), 0);
    EXPECT_FALSE(std::filesystem::exists(root() + "/none"));

    writeFile(root() + "/f", "0123456789");
    EXPECT_EQ(fs->truncateFileAtURL(url("/f"), 4).message(), 4);
    EXPECT_EQ(readFile(root() + "/f"), "0123");

    // A write of no bytes accepts a null pointer and does not touch the disk, so it neither
    // creates nor empties a file.
    auto empty = fs->writeToFileAtURL(url("/untouched"), nullptr, 0, false);
    EXPECT_EQ(empty.status(), TSRCommandStatus_OK);
    // The zero is a floating-point number. Comparing message() with 0 would not show this, because
    // Json treats 0 and 0.0 as equal, so the serialised text is checked.
    EXPECT_EQ(empty.argumentsAsJSON(), "0.0");
    EXPECT_FALSE(std::filesystem::exists(root() + "/untouched"));

    const std::string data = "abc";
    // The answer is the number of bytes written, 3, and not the new file length of 7. With append
    // false the old content is replaced.
    auto appended = fs->writeToFileAtURL(url("/f"), reinterpret_cast<const uint8_t*>(data.data()), 3, true);
    EXPECT_EQ(appended.message(), 3);
    EXPECT_EQ(readFile(root() + "/f"), "0123abc");
    fs->writeToFileAtURL(url("/f"), reinterpret_cast<const uint8_t*>(data.data()), 3, false);
    EXPECT_EQ(readFile(root() + "/f"), "abc");

    // Missing parent folders are not created by a write; it fails, even in append mode.
    auto noDir = fs->writeToFileAtURL(url("/no/dir/f"), reinterpret_cast<const uint8_t*>(data.data()), 3, true);
    EXPECT_EQ(noDir.status(), TSRCommandStatus_ERROR);
    EXPECT_EQ(noDir.message(), FileErrorInvalidModification);
}

TEST_F(LocalFilesystemTest, ReadRanges) {
    writeFile(root() + "/f.txt", "0123456789ABCDEF");
    struct Case {
        int64_t start, end;
        std::string expected;
    };
    // The end is exclusive, and an end before the start means the end of the file. For {-3, 2} the
    // length is taken first, 2 - (-3) = 5, and the start is then raised to 0, which gives "01234"
    // and not "01". An end past the file is cut back, and a start past it yields empty data with
    // no error.
    const std::vector<Case> cases = {
        {0, -1, "0123456789ABCDEF"}, {2, 5, "234"}, {10, 5, "ABCDEF"}, {-3, 2, "01234"}, {14, 100, "EF"}, {20, -1, ""}};
    for (const auto& c : cases) {
        int calls = 0;
        fs->readFileAtURL(url("/f.txt"), c.start, c.end,
                          [&](std::optional<std::vector<uint8_t>> data, std::optional<std::string> mime, int error) {
                              ++calls;
                              // ASSERT leaves only the lambda, which is enough to keep the lines
                              // below from dereferencing empty data; the test itself goes on.
                              ASSERT_TRUE(data);
                              EXPECT_EQ(std::string(data->begin(), data->end()), c.expected);
                              EXPECT_EQ(mime, "text/plain");
                              EXPECT_EQ(error, 0);
                          });
        EXPECT_EQ(calls, 1);
    }
    std::filesystem::create_directories(root() + "/d");
    // A directory cannot be read as a file and is reported like a missing one, with no data.
    for (const char* path : {"/missing", "/d"}) {
        fs->readFileAtURL(url(path), 0, -1, [&](std::optional<std::vector<uint8_t>> data, auto, int error) {
            EXPECT_FALSE(data) << path;
            EXPECT_EQ(error, FileErrorNotFound) << path;
        });
    }
}

TEST_F(LocalFilesystemTest, Metadata) {
    std::filesystem::create_directories(root() + "/d");
    writeFile(root() + "/song.txt", "12345");
    Json meta;
    fs->getFileMetadataForURL(url("/song.txt"), [&](TSRPluginResult r) { meta = r.message(); });
    EXPECT_EQ(meta["size"], 5);
    EXPECT_EQ(meta["type"], "text/plain");
    EXPECT_EQ(meta["name"], "song.txt");
    EXPECT_EQ(meta["fullPath"], "/song.txt");
    // The date must be a floating-point JSON value, even when it happens to be a whole number.
    EXPECT_TRUE(meta["lastModifiedDate"].is_number_float());

    // A directory reports size 0 and the generic type, so its size says nothing about what it
    // contains.
    fs->getFileMetadataForURL(url("/d"), [&](TSRPluginResult r) { meta = r.message(); });
    EXPECT_EQ(meta["size"], 0);
    EXPECT_EQ(meta["type"], "application/octet-stream");

    // A separate capture, so that the message checked below can only come from the failing call.
    tsrtest::LogCapture log;
    TSRPluginResult missing;
    fs->getFileMetadataForURL(url("/nope"), [&](TSRPluginResult r) { missing = r; });
    // Metadata failures use the general ERROR status, unlike the failures of getFile and removal,
    // which use IO_EXCEPTION with the same code.
    EXPECT_EQ(missing.status(), TSRCommandStatus_ERROR);
    EXPECT_EQ(missing.message(), FileErrorNotFound);
    EXPECT_TRUE(log.contains("error getting metadata: "));
}

TEST_F(LocalFilesystemTest, MimeTypes) {
    EXPECT_EQ(TSRLocalFilesystem::getMimeTypeFromPath("/a/x.png"), "image/png");
    // Extensions need not match exactly: "wavy" and "cssq" still get the types of "wav" and "css",
    // while "zzzq" gets none.
    EXPECT_EQ(TSRLocalFilesystem::getMimeTypeFromPath("/a/x.wavy"), "audio/wav");
    EXPECT_EQ(TSRLocalFilesystem::getMimeTypeFromPath("/a/x.cssq"), "text/css");
    EXPECT_EQ(TSRLocalFilesystem::getMimeTypeFromPath("/a/x.zzzq"), std::nullopt);
    EXPECT_EQ(TSRLocalFilesystem::getMimeTypeFromPath(std::nullopt), std::nullopt);
    // Unlike getMimeTypeFromPath, this looks at the disk: a missing file has no type even with a
    // known extension, and an existing file of unknown type falls back to
    // "application/octet-stream".
    EXPECT_EQ(TSRLocalFilesystem::mimeTypeForFileAtPath(root() + "/none.png"), std::nullopt);
    writeFile(root() + "/x.zzzq", "");
    EXPECT_EQ(TSRLocalFilesystem::mimeTypeForFileAtPath(root() + "/x.zzzq"), "application/octet-stream");
    // A name without an extension has no type of its own, even one the database knows by name.
    EXPECT_EQ(TSRLocalFilesystem::getMimeTypeFromPath("/a/README"), std::nullopt);
    writeFile(root() + "/README", "read me");
    EXPECT_EQ(TSRLocalFilesystem::mimeTypeForFileAtPath(root() + "/README"), "application/octet-stream");
    std::optional<std::string> readType;
    fs->readFileAtURL(url("/README"), 0, -1,
                      [&](std::optional<std::vector<uint8_t>>, std::optional<std::string> mime, int) { readType = mime; });
    EXPECT_EQ(readType, "*/*");
}

TEST_F(LocalFilesystemTest, SetMetadataMarksExclusionFromBackup) {
    writeFile(root() + "/f", "x");
    // The value is a number: 1 sets the mark and 0 clears it. The flag is read back through the
    // platform layer, not through the filesystem.
    EXPECT_EQ(fs->setMetadataForURL(url("/f"), Json{{"com.apple.MobileBackup", 1}}).status(), TSRCommandStatus_OK);
    EXPECT_TRUE(platform::isExcludedFromBackup(root() + "/f"));
    EXPECT_EQ(fs->setMetadataForURL(url("/f"), Json{{"com.apple.MobileBackup", 0}}).status(), TSRCommandStatus_OK);
    EXPECT_FALSE(platform::isExcludedFromBackup(root() + "/f"));
    // Covers an absent key, a value of the wrong type (the string "1") and metadata that is null;
    // each must be an error.
    for (const Json& bad : {Json::object(), Json{{"com.apple.MobileBackup", "1"}}, Json()})
        EXPECT_EQ(fs->setMetadataForURL(url("/f"), bad).status(), TSRCommandStatus_ERROR) << bad.dump();
    EXPECT_EQ(fs->setMetadataForURL(url("/none"), Json{{"com.apple.MobileBackup", 1}}).status(),
              TSRCommandStatus_ERROR);
}

TEST_F(LocalFilesystemTest, CopyAndMoveDecisions) {
    writeFile(root() + "/src.txt", "S");
    writeFile(root() + "/dest/existing.txt", "E");
    writeFile(root() + "/docs/dir/inner", "I");
    std::filesystem::create_directories(root() + "/docs/dir2");

    struct Case {
        std::string src, destDir, name;
        bool copy;
        int code;  // 0: success
    };
    // Copies and moves need an existing source and an existing destination folder. A copy never
    // overwrites, and a source cannot be its own destination or go inside itself. The row with
    // "dir2" falls under the textual nesting rule. The last three rows are moves that would put a
    // directory onto a file, a file onto a directory, and a directory onto its own parent.
    const std::vector<Case> cases = {
        {"/src.txt", "/missing", "x", true, FileErrorNotFound},
        {"/nope.txt", "/dest", "x", true, FileErrorNotFound},
        {"/src.txt", "/dest", "existing.txt", true, FileErrorPathExists},
        {"/src.txt", "/", "src.txt", true, FileErrorInvalidModification},
        {"/docs/dir", "/docs/dir2", "x", true, FileErrorInvalidModification},
        {"/docs/dir", "/docs/dir", "sub", true, FileErrorInvalidModification},
        {"/docs/dir", "/dest", "existing.txt", false, FileErrorInvalidModification},
        {"/src.txt", "/docs", "dir", false, FileErrorInvalidModification},
        {"/docs/dir", "/", "docs", false, FileErrorInvalidModification},
    };
    // The rows share one tree and run in order, so each refusal must leave it unchanged;
    // "/src.txt" and "/docs/dir" are still needed after the loop.
    for (const auto& c : cases) {
        auto r = copy(c.src, c.destDir, c.name, c.copy);
        EXPECT_EQ(r.status(), TSRCommandStatus_IO_EXCEPTION) << c.src << " -> " << c.destDir << "/" << c.name;
        EXPECT_EQ(r.message(), c.code) << c.src << " -> " << c.destDir << "/" << c.name;
    }
    EXPECT_EQ(readFile(root() + "/docs/dir/inner"), "I");
    EXPECT_EQ(readFile(root() + "/dest/existing.txt"), "E");

    auto copied = copy("/docs/dir", "/dest", "dircopy", true);
    ASSERT_EQ(copied.status(), TSRCommandStatus_OK);
    // The answer is an entry for the new place, and since the source was a directory its full path
    // ends in a slash.
    EXPECT_EQ(copied.message()["fullPath"], "/dest/dircopy/");
    EXPECT_EQ(copied.message()["isDirectory"], true);
    EXPECT_EQ(readFile(root() + "/dest/dircopy/inner"), "I");

    auto moved = copy("/src.txt", "/dest", "existing.txt", false);  // a move replaces a file
    ASSERT_EQ(moved.status(), TSRCommandStatus_OK);
    EXPECT_EQ(moved.message()["isFile"], true);
    EXPECT_EQ(readFile(root() + "/dest/existing.txt"), "S");
    EXPECT_FALSE(std::filesystem::exists(root() + "/src.txt"));
}

TEST_F(LocalFilesystemTest, MovingARootIsRefused) {
    writeFile(root() + "/a", "x");
    auto other = std::make_shared<TSRLocalFilesystem>("temporary", dir.path() + "/other");
    // The destination folder has to exist, or the copy below would fail with NotFound.
    std::filesystem::create_directories(dir.path() + "/other");
    TSRPluginResult answer;
    // The method is called on the destination's filesystem and the source's is passed in, which is
    // how work across two filesystems is done. Moving would take the whole root away, so it is
    // refused.
    other->copyFileToURL(TSRFilesystemURL("tsrfile://localhost/temporary/"), "moved", fs,
                         TSRFilesystemURL("tsrfile://localhost/persistent/"), false,
                         [&](TSRPluginResult r) { answer = r; });
    EXPECT_EQ(answer.message(), FileErrorNoModificationAllowed);
    EXPECT_EQ(readFile(root() + "/a"), "x");

    // The same request as a copy is allowed, since the source root stays. The content lands below
    // the new name, so "/a" is found at "/copied/a".
    other->copyFileToURL(TSRFilesystemURL("tsrfile://localhost/temporary/"), "copied", fs,
                         TSRFilesystemURL("tsrfile://localhost/persistent/"), true,
                         [&](TSRPluginResult r) { answer = r; });
    EXPECT_EQ(answer.status(), TSRCommandStatus_OK);
    EXPECT_EQ(readFile(dir.path() + "/other/copied/a"), "x");
}

}  // namespace
