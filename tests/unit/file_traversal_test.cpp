// Paths that climb above a filesystem's root with ".." name nothing: no action reads, writes,
// lists, copies, moves or removes anything outside the root.
#include <gtest/gtest.h>

#include <filesystem>

#include "file_fixture.h"
#include "platform/FileAttributes.h"

namespace {
using tsrtest::Answer;
using tsrtest::FilePluginTest;
using tsrtest::readFile;
using tsrtest::writeFile;

// The documents directory is the root of "persistent" and lies directly in the container, so one
// ".." too many would land on secret.txt or outside/. These two serve as bait, and inside.txt is
// the legitimate file for copies and moves.
class TraversalTest : public FilePluginTest {
protected:
    void SetUp() override {
        FilePluginTest::SetUp();
        // Outside "persistent" (the documents directory) but inside the container.
        writeFile(container() + "/secret.txt", "secret");
        writeFile(container() + "/outside/inner.txt", "inner");
        writeFile(documents() + "/inside.txt", "inside");
    }

    // Run at the end of tests that try to escape. It checks that the bait kept its content and
    // that none of the listed target names appeared. A test that tries a new target name outside
    // the root has to add it to the list, or its creation goes unnoticed.
    void expectOutsideUntouched() {
        EXPECT_EQ(readFile(container() + "/secret.txt"), "secret");
        EXPECT_EQ(readFile(container() + "/outside/inner.txt"), "inner");
        for (const char* made : {"/made.txt", "/copied.txt", "/moved.txt", "/outside/made.txt"})
            EXPECT_FALSE(std::filesystem::exists(container() + made)) << made;
    }
};

// The same escape, spelled the ways a page could send it.
const std::vector<std::string> kSecretSpellings = {
    "tsrfile://localhost/persistent/%2e%2e/secret.txt",
    "tsrfile://localhost/persistent/../secret.txt",
    "tsrfile://localhost/persistent/sub/../../secret.txt",
    "tsrfile://localhost/persistent%2F..%2Fsecret.txt",
    "tsrfile://localhost/persistent/%2E%2E/outside/../secret.txt",
};

TEST_F(TraversalTest, ReadsAndDescriptionsFindNothing) {
    struct Case {
        const char* action;
        // Must be a JSON array, because the loop appends its elements one by one behind the URL.
        Json extra;  // arguments after the URL
        int status;
        Json message;
    };
    // The actions differ in how they report the same miss: the reads answer with IO_EXCEPTION,
    // metadata and path lookups with ERROR. A nullptr message stands for JSON null. The nested
    // braces of setMetadata build an array holding one object, so the object arrives as a single
    // argument.
    const std::vector<Case> cases = {
        {"resolveLocalFileSystemURI", Json::array(), TSRCommandStatus_IO_EXCEPTION, FileErrorNotFound},
        {"readAsText", {"UTF-8", 0, -1}, TSRCommandStatus_IO_EXCEPTION, FileErrorNotFound},
        {"readAsDataURL", {0, -1}, TSRCommandStatus_IO_EXCEPTION, FileErrorNotFound},
        {"readAsArrayBuffer", {0, -1}, TSRCommandStatus_IO_EXCEPTION, FileErrorNotFound},
        {"readAsBinaryString", {0, -1}, TSRCommandStatus_IO_EXCEPTION, FileErrorNotFound},
        {"getFileMetadata", Json::array(), TSRCommandStatus_ERROR, FileErrorNotFound},
        {"setMetadata", {{{"com.apple.MobileBackup", 1}}}, TSRCommandStatus_ERROR, nullptr},
        {"_getLocalFilesystemPath", Json::array(), TSRCommandStatus_ERROR, "Cannot resolve URL to a file"},
    };
    // Five spellings times eight actions. In "sub/../../secret.txt" the first ".." only cancels
    // sub, and the second one climbs above the root, so looking at the first segment alone would
    // not catch it.
    for (const auto& spelling : kSecretSpellings) {
        for (const auto& c : cases) {
            Json args = Json::array({spelling});
            for (const auto& a : c.extra) args.push_back(a);
            Answer answer = call(c.action, args);
            EXPECT_EQ(answer.status, c.status) << c.action << " " << spelling;
            EXPECT_EQ(answer.message, c.message) << c.action << " " << spelling;
        }
    }
    // The error answer does not prove that the attribute was left alone, so the file itself is
    // asked.
    EXPECT_FALSE(platform::isExcludedFromBackup(container() + "/secret.txt"));
    expectOutsideUntouched();
}

TEST_F(TraversalTest, ListingAndParentsFindNothing) {
    // The last URL climbs out of "temporary", which shows that the rule is not tied to the
    // persistent filesystem.
    for (const char* dir : {"tsrfile://localhost/persistent/%2e%2e", "tsrfile://localhost/persistent/%2e%2e/outside",
                            "tsrfile://localhost/temporary/../Documents"}) {
        Answer entries = call("readEntries", {dir});
        EXPECT_EQ(entries.status, TSRCommandStatus_IO_EXCEPTION) << dir;
        EXPECT_EQ(entries.message, FileErrorNotFound) << dir;
    }
    // The parent of this path is itself outside the root, so handing out its entry would open a
    // way to the directory.
    Answer parent = call("getParent", {"tsrfile://localhost/persistent/%2e%2e/outside/inner.txt"});
    EXPECT_EQ(parent.message, FileErrorNotFound);
    // Inside the root a ".." still works.
    writeFile(documents() + "/sub/f.txt", "f");
    // Here ".." cancels sub and the path stays at /inside.txt, so a blanket ban on ".." would be
    // wrong.
    EXPECT_EQ(call("readAsText", {"tsrfile://localhost/persistent/sub/../inside.txt", "UTF-8", 0, -1}).message,
              "inside");
}

TEST_F(TraversalTest, WritesAndRemovalsChangeNothingOutside) {
    for (const auto& spelling : kSecretSpellings) {
        Answer write = call("write", {spelling, "overwritten", 0});
        EXPECT_EQ(write.status, TSRCommandStatus_ERROR) << spelling;
        EXPECT_EQ(write.message, FileErrorNotFound) << spelling;

        Answer truncate = call("truncate", {spelling, 0});
        // Truncating a path that resolves to nothing still answers OK with length 0. The answer
        // alone does not show that the file was spared; the content check at the end of the test
        // does.
        EXPECT_EQ(truncate.status, TSRCommandStatus_OK) << spelling;
        EXPECT_EQ(truncate.message, 0) << spelling;

        for (const char* action : {"remove", "removeRecursively"}) {
            Answer removed = call(action, {spelling});
            EXPECT_EQ(removed.status, TSRCommandStatus_IO_EXCEPTION) << action << " " << spelling;
            EXPECT_EQ(removed.message, FileErrorNotFound) << action << " " << spelling;
        }
    }
    // The target does not exist yet, so this covers creating a file outside, where the loop above
    // covers overwriting one.
    Answer made = call("write", {"tsrfile://localhost/persistent/%2e%2e/made.txt", "x", 0});
    EXPECT_EQ(made.message, FileErrorNotFound);
    // Now the target is a directory with content, which a recursive removal would take away
    // together with inner.txt.
    for (const char* action : {"remove", "removeRecursively"}) {
        Answer dir = call(action, {"tsrfile://localhost/persistent/%2e%2e/outside"});
        EXPECT_EQ(dir.message, FileErrorNotFound) << action;
    }
    expectOutsideUntouched();
}

TEST_F(TraversalTest, GetFileStaysInsideTheRoot) {
    // The base may climb and the requested path may climb: the result is still inside the root.
    Answer found = call("getFile", {"tsrfile://localhost/persistent/%2e%2e", "secret.txt"});
    EXPECT_EQ(found.status, TSRCommandStatus_IO_EXCEPTION);
    EXPECT_EQ(found.message, FileErrorNotFound);
    // Unlike a climbing base URL, a climbing relative path is held at the root: both ".." in
    // "../../made.txt" have nothing left to remove, which leaves "/made.txt". With create set, the
    // file therefore appears in the documents directory.
    Answer climbing = call("getFile", {"tsrfile://localhost/persistent/", "../../made.txt", {{"create", true}}});
    ASSERT_EQ(climbing.status, TSRCommandStatus_OK);
    EXPECT_EQ(climbing.message["fullPath"], "/made.txt");
    EXPECT_TRUE(std::filesystem::exists(documents() + "/made.txt"));
    expectOutsideUntouched();
}

TEST_F(TraversalTest, CopiesAndMovesNeverLeaveTheRoot) {
    struct Case {
        const char* action;
        Json args;
    };
    const std::string docs = "tsrfile://localhost/persistent/";
    const std::string up = docs + "%2e%2e";
    const std::string inside = docs + "inside.txt";
    // The arguments are source, destination directory and new name. The first three cases have the
    // source outside, the next two the destination directory, and the last five climb through the
    // new name, two of them onto names that already exist outside.
    const std::vector<Case> cases = {
        {"copyTo", {up + "/secret.txt", docs, "copied.txt"}},
        {"moveTo", {up + "/secret.txt", docs, "moved.txt"}},
        {"moveTo", {up + "/outside", docs, "moved"}},
        {"copyTo", {inside, up, "copied.txt"}},
        {"moveTo", {inside, up + "/outside", "moved.txt"}},
        {"copyTo", {inside, docs, "../copied.txt"}},
        {"moveTo", {inside, docs, "../moved.txt"}},
        {"copyTo", {inside, docs, "../secret.txt"}},
        {"moveTo", {inside, docs, "../outside"}},
        {"copyTo", {inside, docs, ".."}},
    };
    for (const auto& c : cases) {
        Answer answer = call(c.action, c.args);
        EXPECT_EQ(answer.status, TSRCommandStatus_IO_EXCEPTION) << c.action << " " << c.args.dump();
        EXPECT_EQ(answer.message, FileErrorNotFound) << c.action << " " << c.args.dump();
    }
    // Several cases move inside.txt to a forbidden place. If a move removed its source before
    // checking the target, the file would be lost here.
    EXPECT_EQ(readFile(documents() + "/inside.txt"), "inside");
    EXPECT_FALSE(std::filesystem::exists(documents() + "/copied.txt"));
    EXPECT_FALSE(std::filesystem::exists(documents() + "/moved"));
    expectOutsideUntouched();

    // Inside the root a new name may still name a subdirectory.
    std::filesystem::create_directories(documents() + "/sub");
    // The new name is normalized before use: "sub/../sub/copy.txt" becomes "/sub/copy.txt", which
    // is what the entry reports.
    Answer nested = call("copyTo", {"tsrfile://localhost/persistent/inside.txt", "tsrfile://localhost/persistent/",
                                    "sub/../sub/copy.txt"});
    EXPECT_EQ(nested.status, TSRCommandStatus_OK);
    EXPECT_EQ(nested.message["fullPath"], "/sub/copy.txt");
}

TEST_F(TraversalTest, TheRootFilesystemStillReachesEveryPath) {
    // container() is an absolute path, so it follows "root" without another slash.
    const std::string url = "tsrfile://localhost/root" + container() + "/secret.txt";
    EXPECT_EQ(call("readAsText", {url, "UTF-8", 0, -1}).message, "secret");
    Answer entry = call("resolveLocalFileSystemURI", {"file://" + container() + "/secret.txt"});
    EXPECT_EQ(entry.message["filesystemName"], "root");
    // This ".." stays below the root of the "root" filesystem and may resolve. What counts is
    // leaving the filesystem's own root, not the ".." as such.
    EXPECT_EQ(call("readAsText", {"file://" + documents() + "/../secret.txt", "UTF-8", 0, -1}).message, "secret");
}

}  // namespace
