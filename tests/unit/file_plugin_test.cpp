/*
 * Drives the File plugin by action name and JSON arguments, and checks the answers' status and
 * message along with the files left on disk. The fixture supplies a running plugin, the
 * container's folders through documents(), library() and tmp(), and call(), which returns the
 * finished answer. Tests usually lay out files first, then call an action, then inspect both the
 * answer and the disk. Calling start() again brings the plugin up with other preferences or
 * another container path. Some tests use the plugin object itself, for the operations it offers to
 * other plugins.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "TSRCommandDelegate.h"
#include "TSRLocalFilesystem.h"
#include "file_fixture.h"
#include "platform/Base64.h"
#include "platform/FileAttributes.h"

namespace {
using tsrtest::Answer;
using tsrtest::FilePluginTest;
using tsrtest::readFile;
using tsrtest::writeFile;

// Keeps the order of registration, which matters because requestFileSystem picks a filesystem by
// its position.
std::vector<std::string> names(const std::vector<std::shared_ptr<TSRFileSystem>>& filesystems) {
    std::vector<std::string> out;
    for (const auto& f : filesystems) out.push_back(f->name());
    return out;
}

// Filesystems that are not local have no root folder and give an empty string. A null pointer does
// too, so an unregistered name shows up as a failed comparison and not as a crash.
std::string rootOf(const std::shared_ptr<TSRFileSystem>& filesystem) {
    auto local = std::dynamic_pointer_cast<TSRLocalFilesystem>(filesystem);
    return local ? local->fsRoot() : "";
}

TEST_F(FilePluginTest, DefaultFilesystems) {
    // The order is part of the contract: pages ask for type 0 or 1 and expect "temporary" and
    // "persistent".
    EXPECT_EQ(names(plugin->fileSystems()),
              (std::vector<std::string>{"temporary", "persistent", "assets-library", "library", "library-nosync",
                                        "documents", "documents-nosync", "cache", "bundle", "root"}));
    EXPECT_EQ(rootOf(plugin->fileSystemByName("persistent")), documents());
    EXPECT_EQ(rootOf(plugin->fileSystemByName("temporary")), tmp());
    EXPECT_EQ(rootOf(plugin->fileSystemByName("library-nosync")), library() + "/NoCloud");
    EXPECT_EQ(rootOf(plugin->fileSystemByName("cache")), library() + "/Caches");
    EXPECT_EQ(rootOf(plugin->fileSystemByName("bundle")), platform::Bundle::mainBundle()->bundlePath());
    EXPECT_EQ(rootOf(plugin->fileSystemByName("root")), "/");
    // The NoCloud folders are made when the plugin starts, and the one in the library is marked so
    // that it stays out of backups.
    EXPECT_TRUE(std::filesystem::is_directory(documents() + "/NoCloud"));
    EXPECT_TRUE(platform::isExcludedFromBackup(library() + "/NoCloud"));
    EXPECT_EQ(TSRFile::filePlugin(), plugin);
}

TEST_F(FilePluginTest, PreferencesChooseFilesystems) {
    tsrtest::LogCapture log;
    // The list is split at commas and its parts are not trimmed, so " cache" keeps its space and
    // is unknown, which explains the two spaces in the logged line. The repeated "library" is
    // registered once.
    start({{"iosPersistentFileLocation", "Library"}, {"iosExtraFilesystems", "library, cache,library,bogus"}});
    EXPECT_EQ(names(plugin->fileSystems()),
              (std::vector<std::string>{"temporary", "persistent", "assets-library", "library"}));
    EXPECT_EQ(rootOf(plugin->fileSystemByName("persistent")), library() + "/files");
    EXPECT_TRUE(std::filesystem::is_directory(library() + "/files"));
    EXPECT_TRUE(log.hasLine("Unrecognized extra filesystem identifier:  cache"));
    EXPECT_TRUE(log.hasLine("Unrecognized extra filesystem identifier: bogus"));

    // Drops the first start's lines so that the check below sees only those of the second.
    log.clear();
    // The preference names are also found in lower case. An unknown location leaves "persistent"
    // out and logs an error, but the plugin still starts with its other filesystems.
    start({{"iospersistentfilelocation", "elsewhere"}, {"iosextrafilesystems", "documents"}});
    EXPECT_EQ(names(plugin->fileSystems()), (std::vector<std::string>{"temporary", "assets-library", "documents"}));
    EXPECT_TRUE(log.contains("File plugin configuration error: Please set iosPersistentFileLocation"));
    // Filesystem type 1 now names the next registered filesystem.
    EXPECT_EQ(call("requestFileSystem", {1, 0}).message["name"], "assets-library");
}

TEST_F(FilePluginTest, RequestFileSystem) {
    const std::vector<std::pair<int, std::string>> types = {{0, "temporary"}, {1, "persistent"}, {2, "assets-library"}};
    for (const auto& [type, name] : types) {
        Answer a = call("requestFileSystem", {type, 0});
        ASSERT_EQ(a.status, TSRCommandStatus_OK);
        EXPECT_EQ(a.message["name"], name);
        EXPECT_EQ(a.message["root"]["fullPath"], "/");
        EXPECT_EQ(a.message["root"]["isDirectory"], true);
    }
    EXPECT_EQ(call("requestFileSystem", {1, 0}).message["root"]["nativeURL"], "file://" + documents() + "/");
    // Numbers sent as strings are accepted for the type and the size.
    EXPECT_EQ(call("requestFileSystem", {"1", "0"}).message["name"], "persistent");

    tsrtest::LogCapture log;
    // With ten filesystems the valid types are 0 to 9, so these two values lie just outside either
    // end.
    for (const Json& type : {Json(10), Json(-1)}) {
        Answer a = call("requestFileSystem", {type, 0});
        EXPECT_EQ(a.status, TSRCommandStatus_ERROR);
        EXPECT_EQ(a.message, FileErrorNotFound);
    }
    EXPECT_TRUE(log.hasLine("No filesystem of type requested"));

    auto free = platform::freeDiskSpace(documents());
    ASSERT_TRUE(free);
    // The second argument is the space wanted. Adding 2^40 bytes to the measured free space keeps
    // the request too big even if space is freed between the measurement and the call.
    Answer tooBig = call("requestFileSystem", {1, static_cast<uint64_t>(*free) + (uint64_t(1) << 40)});
    EXPECT_EQ(tooBig.status, TSRCommandStatus_IO_EXCEPTION);
    EXPECT_EQ(tooBig.message, FileErrorQuotaExceeded);
}

TEST_F(FilePluginTest, RequestAllFileSystemsAndPaths) {
    Answer all = call("requestAllFileSystems", Json::array());
    // One root for each of the ten default filesystems, in order of registration, so index 9 is
    // "root".
    ASSERT_EQ(all.message.size(), 10u);
    for (const auto& root : all.message) EXPECT_EQ(root["fullPath"], "/");
    EXPECT_EQ(all.message[9]["filesystemName"], "root");
    // The root folder is "/" itself, and its URL must not gain a second trailing slash.
    EXPECT_EQ(all.message[9]["nativeURL"], "file:///");

    Answer paths = call("requestAllPaths", Json::array());
    ASSERT_EQ(paths.status, TSRCommandStatus_OK);
    EXPECT_EQ(paths.message["applicationDirectory"], "file://" + bundleDir.path() + "/");
    EXPECT_EQ(paths.message["applicationStorageDirectory"], "file://" + container() + "/");
    EXPECT_EQ(paths.message["dataDirectory"], "file://" + library() + "/NoCloud/");
    EXPECT_EQ(paths.message["syncedDataDirectory"], "file://" + library() + "/Cloud/");
    EXPECT_EQ(paths.message["documentsDirectory"], "file://" + documents() + "/");
    EXPECT_EQ(paths.message["cacheDirectory"], "file://" + library() + "/Caches/");
    EXPECT_EQ(paths.message["tempDirectory"], "file://" + tmp() + "/");
    // A page may write to the path it was given straight away, so the Cloud folder must exist by
    // then.
    EXPECT_TRUE(std::filesystem::is_directory(library() + "/Cloud"));
}

TEST_F(FilePluginTest, ResolveLocalFileSystemURI) {
    writeFile(documents() + "/my file.txt", "x");
    // This file lies under the roots of "library", "library-nosync" and "root" alike. The entry
    // must name the deepest of them, although "library" is registered earlier.
    writeFile(library() + "/NoCloud/n.txt", "x");
    struct Case {
        std::string uri;
        int status;
        Json message;  // the code, or the entry's filesystem and full path
    };
    // Spaces may be raw or escaped, and ".." in a file URL is resolved before a root is chosen. A
    // known filesystem without the entry gives IO_EXCEPTION with NotFound. A URL that cannot be
    // mapped gives ERROR with an encoding code: an unknown filesystem, another scheme, "%zz",
    // which is not hexadecimal, or "%FF", which is not valid UTF-8.
    const std::vector<Case> cases = {
        {"tsrfile://localhost/persistent/my%20file.txt", TSRCommandStatus_OK, {"persistent", "/my file.txt"}},
        {"tsrfile://localhost/persistent/my file.txt", TSRCommandStatus_OK, {"persistent", "/my file.txt"}},
        {"file://" + documents() + "/my%20file.txt", TSRCommandStatus_OK, {"persistent", "/my file.txt"}},
        {"file://" + library() + "/NoCloud/n.txt", TSRCommandStatus_OK, {"library-nosync", "/n.txt"}},
        {"file://" + library() + "/NoCloud/../NoCloud/n.txt", TSRCommandStatus_OK, {"library-nosync", "/n.txt"}},
        {"tsrfile://localhost/persistent/missing", TSRCommandStatus_IO_EXCEPTION, FileErrorNotFound},
        {"tsrfile://localhost/nosuchfs/a", TSRCommandStatus_ERROR, FileErrorEncoding},
        {"http://example.com/a", TSRCommandStatus_ERROR, FileErrorEncoding},
        {"tsrfile://localhost/persistent/%zz", TSRCommandStatus_ERROR, FileErrorEncoding},
        {"tsrfile://localhost/persistent/%FF", TSRCommandStatus_ERROR, FileErrorEncoding},
    };
    for (const auto& c : cases) {
        Answer a = call("resolveLocalFileSystemURI", {c.uri});
        EXPECT_EQ(a.status, c.status) << c.uri;
        if (c.status == TSRCommandStatus_OK) {
            EXPECT_EQ(a.message["filesystemName"], c.message[0]) << c.uri;
            EXPECT_EQ(a.message["fullPath"], c.message[1]) << c.uri;
        } else {
            EXPECT_EQ(a.message, c.message) << c.uri;
        }
    }
    EXPECT_EQ(call("resolveLocalFileSystemURI", Json::array()).message, FileErrorEncoding);
}

TEST_F(FilePluginTest, AContainerReachedThroughASymbolicLinkStillMapsFileURLs) {
    tsrtest::TempDir links;
    const std::string link = links.path() + "/container";
    ASSERT_EQ(::symlink(containerDir.path().c_str(), link.c_str()), 0);
    // The path must be set before start(), because the filesystems are built from it. Their roots
    // then hold the link's path, while a page may send the resolved one, so mapping has to
    // recognise both as the same folder.
    containerPath = link;
    start({});
    writeFile(containerDir.path() + "/Documents/d/f.txt", "x");
    // The page may hold the URL by either path: through the link or resolved.
    for (const std::string& base : {link, containerDir.path()}) {
        SCOPED_TRACE(base);
        Answer a = call("resolveLocalFileSystemURI", {"file://" + base + "/Documents/d/f.txt"});
        ASSERT_EQ(a.status, TSRCommandStatus_OK);
        EXPECT_EQ(a.message["filesystemName"], "persistent");
        EXPECT_EQ(a.message["fullPath"], "/d/f.txt");
    }
}

TEST_F(FilePluginTest, AFileLargerThanMemoryCannotBeReadAndTheAppGoesOn) {
    // A sparse terabyte: nothing in this test allocates anything near its size.
    std::filesystem::create_directories(documents());
    const std::string path = documents() + "/huge.bin";
    // Growing the file afterwards keeps these three bytes at its start, which lets the short range
    // read further down be checked by content.
    writeFile(path, "abc");
    if (::truncate(path.c_str(), static_cast<off_t>(uint64_t{1} << 40)) != 0) GTEST_SKIP() << "no sparse files here";
    const std::string url = "tsrfile://localhost/persistent/huge.bin";
    struct Case {
        const char* action;
        Json arguments;
    } cases[] = {
        {"readAsArrayBuffer", {url, 0, -1}},
        {"readAsDataURL", {url, 0, -1}},
        {"readAsBinaryString", {url, 0, -1}},
        {"readAsText", {url, "UTF-8", 0, -1}},
        {"readAsArrayBuffer", {url, 1, 0}},  // an end before the start reads to the end of the file
    };
    for (const auto& c : cases) {
        // Every row asks for nearly 2^40 bytes. The failure to hold them must come back as an
        // ordinary NotReadable answer, because an exception that escaped would end the whole
        // process.
        Answer a = call(c.action, c.arguments);
        EXPECT_EQ(a.status, TSRCommandStatus_IO_EXCEPTION) << c.action;
        EXPECT_EQ(a.message, FileErrorNotReadable) << c.action;
    }
    // A range of it that fits is read, and so are other files.
    EXPECT_EQ(call("readAsBinaryString", {url, 0, 3}).message, "abc");
    writeFile(documents() + "/small.txt", "small");
    EXPECT_EQ(call("readAsText", {"tsrfile://localhost/persistent/small.txt", "UTF-8", 0, -1}).message, "small");
}

TEST_F(FilePluginTest, OperationsForOtherPlugins) {
    writeFile(documents() + "/d/f.txt", "x");
    // Takes a device path and is told that it is a directory, hence the trailing slash in the full
    // path.
    Json entry = plugin->getDirectoryEntry(documents() + "/d", true);
    EXPECT_EQ(entry["filesystemName"], "persistent");
    EXPECT_EQ(entry["fullPath"], "/d/");
    EXPECT_EQ(plugin->makeEntryForURL(*platform::Url::parse("file://" + documents() + "/d/f.txt"))["fullPath"],
              "/d/f.txt");
    // Entries are made only for things that exist; otherwise the result is null and not an error
    // code.
    EXPECT_TRUE(plugin->makeEntryForURL(*platform::Url::parse("tsrfile://localhost/persistent/none")).is_null());
    // Outside the container and the bundle only "root" covers the path, so it is the fallback for
    // the rest of the device.
    auto url = plugin->fileSystemURLforLocalPath("/etc/hostname");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->fileSystemName(), "root");
    // Pure mapping: no such file was created, and none is needed.
    EXPECT_EQ(plugin->filesystemPathForURL(TSRFilesystemURL("tsrfile://localhost/cache/x")),
              library() + "/Caches/x");
    // Existing escapes are decoded before encoding, so "%20" does not turn into "%2520". The
    // decoded "?" stays as it is. An incomplete escape such as "%2" makes the result nullopt.
    EXPECT_EQ(TSRFile::encodePath("a%20b c%3Fd"), "a%20b%20c?d");
    EXPECT_EQ(TSRFile::encodePath("bad%2"), std::nullopt);
}

TEST_F(FilePluginTest, UrlTransformerAppliesToNativeURLs) {
    writeFile(documents() + "/t.txt", "x");
    // Set while the plugin is already running, so entries have to use the transformer in force
    // when they are made.
    vc->commandDelegate()->setUrlTransformer(
        [](const platform::Url& u) { return *platform::Url::parse("app://localhost/_app_file_" + u.rawPath()); });
    Answer a = call("resolveLocalFileSystemURI", {"tsrfile://localhost/persistent/t.txt"});
    EXPECT_EQ(a.message["nativeURL"], "app://localhost/_app_file_" + documents() + "/t.txt");
}

TEST_F(FilePluginTest, RemovingARootIsRefused) {
    writeFile(documents() + "/keep", "x");
    for (const char* action : {"remove", "removeRecursively"}) {
        // The root with no, one or two trailing slashes must be recognised as the root each time,
        // since a recursive removal would otherwise empty the Documents folder.
        for (const char* uri : {"tsrfile://localhost/persistent", "tsrfile://localhost/persistent/",
                                "tsrfile://localhost/persistent//"}) {
            Answer a = call(action, {uri});
            EXPECT_EQ(a.status, TSRCommandStatus_IO_EXCEPTION) << action << " " << uri;
            EXPECT_EQ(a.message, FileErrorNoModificationAllowed) << action << " " << uri;
        }
    }
    EXPECT_EQ(readFile(documents() + "/keep"), "x");
}

TEST_F(FilePluginTest, GetFileGetDirectoryGetParent) {
    Answer dir = call("getDirectory", {"tsrfile://localhost/persistent/", "photos", {{"create", true}}});
    ASSERT_EQ(dir.status, TSRCommandStatus_OK);
    EXPECT_EQ(dir.message["fullPath"], "/photos/");
    EXPECT_TRUE(std::filesystem::is_directory(documents() + "/photos"));
    // Without options this is a plain lookup, which works because the folder was made above.
    EXPECT_EQ(call("getDirectory", {"tsrfile://localhost/persistent/", "photos"}).status, TSRCommandStatus_OK);

    Answer file = call("getFile", {"tsrfile://localhost/persistent/photos", "a.txt", {{"create", true}}});
    EXPECT_EQ(file.message["fullPath"], "/photos/a.txt");
    // getDirectory asks for a directory by itself, whereas getFile does not, so the same name is a
    // type mismatch here.
    EXPECT_EQ(call("getFile", {"tsrfile://localhost/persistent/", "photos"}).message, FileErrorTypeMismatch);

    Answer parent = call("getParent", {"tsrfile://localhost/persistent/photos/a.txt"});
    EXPECT_EQ(parent.message["fullPath"], "/photos/");
    // The parent of the root is the root itself, so walking upwards ends there without an error.
    EXPECT_EQ(call("getParent", {"tsrfile://localhost/persistent/"}).message["fullPath"], "/");
    // An unknown filesystem is NotFound here, while resolveLocalFileSystemURI reports the same
    // case as an encoding error.
    EXPECT_EQ(call("getParent", {"tsrfile://localhost/nosuchfs/a"}).message, FileErrorNotFound);
}

TEST_F(FilePluginTest, ReadAsTextAndItsChecks) {
    // The accented letter takes two bytes, at offsets 1 and 2, which the range read below depends
    // on.
    writeFile(documents() + "/t.txt", "h\xc3\xa9llo");
    writeFile(documents() + "/bad.txt", "\xff\xfe");
    Answer ok = call("readAsText", {"tsrfile://localhost/persistent/t.txt", "utf-8", 0, -1});
    EXPECT_EQ(ok.status, TSRCommandStatus_OK);
    EXPECT_EQ(ok.message, "h\xc3\xa9llo");
    // Ranges count bytes and not characters: 1 to 3 covers exactly the two bytes of the one
    // letter.
    EXPECT_EQ(call("readAsText", {"tsrfile://localhost/persistent/t.txt", "UTF-8", 1, 3}).message, "\xc3\xa9");

    tsrtest::LogCapture log;
    // The encoding's name is compared without regard to case, but nothing other than UTF-8 is
    // accepted.
    Answer latin = call("readAsText", {"tsrfile://localhost/persistent/t.txt", "ISO-8859-1", 0, -1});
    EXPECT_EQ(latin.status, TSRCommandStatus_IO_EXCEPTION);
    EXPECT_EQ(latin.message, FileErrorEncoding);
    EXPECT_TRUE(log.hasLine("Only UTF-8 encodings are currently supported by readAsText"));
    // The requested encoding is fine here, but the bytes are not valid UTF-8, and that gives the
    // same code.
    EXPECT_EQ(call("readAsText", {"tsrfile://localhost/persistent/bad.txt", "UTF-8", 0, -1}).message,
              FileErrorEncoding);
    EXPECT_EQ(call("readAsText", {"tsrfile://localhost/nosuchfs/t.txt", "UTF-8", 0, -1}).message, FileErrorNotFound);
    EXPECT_EQ(call("readAsText", {"tsrfile://localhost/persistent/none", "UTF-8", 0, -1}).message, FileErrorNotFound);
}

TEST_F(FilePluginTest, OtherReads) {
    // The length is given because the first byte is NUL, which would otherwise end the string at
    // once.
    const std::string bytes("\x00\x01\x80\xff", 4);
    writeFile(documents() + "/b.png", bytes);
    writeFile(documents() + "/c.zzzq", "hi");

    Answer buffer = call("readAsArrayBuffer", {"tsrfile://localhost/persistent/b.png", 0, -1});
    EXPECT_EQ(buffer.message, (Json{{"TSRType", "ArrayBuffer"}, {"data", "AAGA/w=="}}));
    // The range may come as strings. Bytes 1 and 2 are 01 and 80, which encode to "AYA=".
    EXPECT_EQ(call("readAsArrayBuffer", {"tsrfile://localhost/persistent/b.png", "1", "3"}).message["data"], "AYA=");

    EXPECT_EQ(call("readAsDataURL", {"tsrfile://localhost/persistent/b.png", 0, -1}).message,
              "data:image/png;base64,AAGA/w==");
    EXPECT_EQ(call("readAsDataURL", {"tsrfile://localhost/persistent/c.zzzq", 0, -1}).message, "data:*/*;base64,aGk=");

    // Missing range arguments count as 0: nothing is read.
    EXPECT_EQ(call("readAsDataURL", {"tsrfile://localhost/persistent/c.zzzq"}).message, "data:*/*;base64,");

    // Each byte becomes the character with the same number, written as UTF-8: 80 turns into c2 80
    // and ff into c3 bf, so four bytes give six.
    EXPECT_EQ(call("readAsBinaryString", {"tsrfile://localhost/persistent/b.png", 0, -1}).message,
              std::string("\x00\x01\xc2\x80\xc3\xbf", 6));

    for (const char* action : {"readAsArrayBuffer", "readAsDataURL", "readAsBinaryString"}) {
        Answer missing = call(action, {"tsrfile://localhost/persistent/none", 0, -1});
        EXPECT_EQ(missing.status, TSRCommandStatus_IO_EXCEPTION) << action;
        EXPECT_EQ(missing.message, FileErrorNotFound) << action;
    }
}

TEST_F(FilePluginTest, WriteTruncatesAtThePositionThenAppends) {
    const std::string f = documents() + "/w.txt";
    const std::string url = "tsrfile://localhost/persistent/w.txt";
    struct Case {
        Json position;
        std::string expected;
    };
    // The file is first cut at the position and the data is then appended: position 4 leaves
    // "0123", and "abc" makes it "0123abc". A string works as a position and null counts as 0. The
    // answer is the 3 bytes written, not the file's length.
    for (const auto& c : std::vector<Case>{{0, "abc"}, {4, "0123abc"}, {"4", "0123abc"}, {nullptr, "abc"}}) {
        writeFile(f, "0123456789");
        Answer a = call("write", {url, "abc", c.position});
        EXPECT_EQ(a.status, TSRCommandStatus_OK);
        EXPECT_EQ(a.message, 3);
        EXPECT_EQ(readFile(f), c.expected) << c.position.dump();
    }

    writeFile(f, "0123456789");
    // Truncation comes before the check of the data's type, so the call fails with the file
    // already cut to its first two bytes.
    Answer wrongType = call("write", {url, 42, 2});
    EXPECT_EQ(wrongType.status, TSRCommandStatus_ERROR);
    EXPECT_EQ(wrongType.message, "Invalid parameter type");
    EXPECT_EQ(readFile(f), "01");

    // Binary data arrives wrapped as an object with base64 text and is decoded before writing, so
    // the count is 4 bytes. The file did not exist and is created.
    Answer binary = call("write", {"tsrfile://localhost/persistent/new.bin",
                                   {{"TSRType", "ArrayBuffer"}, {"data", "AAGA/w=="}}, 0});
    EXPECT_EQ(binary.message, 4);
    EXPECT_EQ(readFile(documents() + "/new.bin"), std::string("\x00\x01\x80\xff", 4));

    // Writing no bytes leaves a file alone, so it is the truncation at 0 that empties it.
    Answer empty = call("write", {url, "", 0});
    EXPECT_EQ(empty.status, TSRCommandStatus_OK);
    EXPECT_EQ(readFile(f), "");

    EXPECT_EQ(call("write", {"tsrfile://localhost/nosuchfs/x", "abc", 0}).message, FileErrorNotFound);
}

TEST_F(FilePluginTest, TruncateMetadataAndEntries) {
    writeFile(documents() + "/d/f.txt", "0123456789");
    EXPECT_EQ(call("truncate", {"tsrfile://localhost/persistent/d/f.txt", 4}).message, 4);
    EXPECT_EQ(readFile(documents() + "/d/f.txt"), "0123");

    Answer meta = call("getFileMetadata", {"tsrfile://localhost/persistent/d/f.txt"});
    EXPECT_EQ(meta.message["size"], 4);
    EXPECT_EQ(meta.message["type"], "text/plain");

    Answer entries = call("readEntries", {"tsrfile://localhost/persistent/d"});
    ASSERT_EQ(entries.message.size(), 1u);
    EXPECT_EQ(entries.message[0]["fullPath"], "/d/f.txt");

    // The mark can be given as a boolean as well as a number, and it works on directories too.
    EXPECT_EQ(call("setMetadata", {"tsrfile://localhost/persistent/d", {{"com.apple.MobileBackup", true}}}).status,
              TSRCommandStatus_OK);
    EXPECT_TRUE(platform::isExcludedFromBackup(documents() + "/d"));
}

TEST_F(FilePluginTest, CopyToAndMoveTo) {
    writeFile(documents() + "/a.txt", "A");
    // The destination folder must exist, as copying does not create it.
    std::filesystem::create_directories(tmp() + "/t");

    // The arguments are the source, the destination's parent folder and the new name. The two URLs
    // may belong to different filesystems, and the entry describes the destination.
    Answer named = call("copyTo", {"tsrfile://localhost/persistent/a.txt", "tsrfile://localhost/temporary/t", "b.txt"});
    ASSERT_EQ(named.status, TSRCommandStatus_OK);
    EXPECT_EQ(named.message["filesystemName"], "temporary");
    EXPECT_EQ(named.message["fullPath"], "/t/b.txt");
    EXPECT_EQ(readFile(tmp() + "/t/b.txt"), "A");

    // With the name left out, the source's own name is used.
    Answer sameName = call("copyTo", {"tsrfile://localhost/persistent/a.txt", "tsrfile://localhost/temporary/t"});
    EXPECT_EQ(sameName.message["fullPath"], "/t/a.txt");

    // A name that is present must be a string without a colon. Null is not the same as leaving the
    // argument out and is refused.
    for (const Json& name : {Json("a:b"), Json(nullptr), Json(3)}) {
        Answer bad = call("copyTo", {"tsrfile://localhost/persistent/a.txt", "tsrfile://localhost/temporary/t", name});
        EXPECT_EQ(bad.status, TSRCommandStatus_IO_EXCEPTION) << name.dump();
        EXPECT_EQ(bad.message, FileErrorEncoding) << name.dump();
    }
    // A missing or null source or destination is reported as NotFound.
    EXPECT_EQ(call("copyTo", {"tsrfile://localhost/persistent/a.txt"}).message, FileErrorNotFound);
    EXPECT_EQ(call("moveTo", {nullptr, "tsrfile://localhost/temporary/t"}).message, FileErrorNotFound);

    // "b.txt" is already there from the first copy; a move replaces it, where a copy would be
    // refused.
    Answer moved = call("moveTo", {"tsrfile://localhost/persistent/a.txt", "tsrfile://localhost/temporary/t", "b.txt"});
    EXPECT_EQ(moved.status, TSRCommandStatus_OK);
    EXPECT_FALSE(std::filesystem::exists(documents() + "/a.txt"));

    // A "file://" source is mapped through the registered roots.
    Answer fromFileURL = call("copyTo", {"file://" + tmp() + "/t/b.txt", "tsrfile://localhost/persistent/", "c.txt"});
    EXPECT_EQ(fromFileURL.status, TSRCommandStatus_OK);
    EXPECT_EQ(readFile(documents() + "/c.txt"), "A");
}

TEST_F(FilePluginTest, DevicePathActions) {
    writeFile(documents() + "/e.txt", "x");
    EXPECT_EQ(call("testFileExists", {documents() + "/e.txt"}).message, 1);
    // These checks take device paths, not URLs, so the URL of the same existing file gives 0. No
    // argument also gives 0, and so does a path of the other kind.
    EXPECT_EQ(call("testFileExists", {"tsrfile://localhost/persistent/e.txt"}).message, 0);
    EXPECT_EQ(call("testFileExists", Json::array()).message, 0);
    EXPECT_EQ(call("testDirectoryExists", {documents()}).message, 1);
    EXPECT_EQ(call("testDirectoryExists", {documents() + "/e.txt"}).message, 0);

    Answer free = call("getFreeDiskSpace", Json::array());
    // The free space is sent as decimal text and not as a JSON number, so callers have to convert
    // it.
    ASSERT_TRUE(free.message.is_string());
    EXPECT_GT(std::stoull(free.message.get<std::string>()), 0u);

    EXPECT_EQ(call("_getLocalFilesystemPath", {"tsrfile://localhost/persistent/e.txt"}).message,
              documents() + "/e.txt");
    Answer unresolved = call("_getLocalFilesystemPath", {"tsrfile://localhost/nosuchfs/e.txt"});
    EXPECT_EQ(unresolved.status, TSRCommandStatus_ERROR);
    EXPECT_EQ(unresolved.message, "Cannot resolve URL to a file");
    // This scheme belongs to no registered root, yet it is answered with the URL's own path,
    // without the query.
    EXPECT_EQ(call("_getLocalFilesystemPath", {"assets-library://asset/asset.JPG?id=1&ext=JPG"}).message,
              "/asset.JPG");
}

TEST_F(FilePluginTest, ReadsAndWritesRunOffTheMainThread) {
    writeFile(documents() + "/r.txt", "r");
    const std::string id = "FileBg";
    // Goes to the queue directly, because call() hands back only a finished answer and could not
    // show that the read is still pending.
    vc->commandQueue()->execute(
        TSRInvokedUrlCommand({"tsrfile://localhost/persistent/r.txt", 0, -1}, id, "File", "readAsArrayBuffer"));
    // Nothing is answered synchronously; the answer comes back through the main loop.
    EXPECT_EQ(answerFor(id).status, -1);
    // A status of -1 means that no answer has arrived yet. Running the main loop until it is idle
    // lets the background read finish and deliver its result.
    platform::runUntilIdle();
    EXPECT_EQ(answerFor(id).status, TSRCommandStatus_OK);
}

}  // namespace
