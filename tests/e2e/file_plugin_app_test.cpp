// The file plug-in from a real page in the window: the page writes files through the bridge (text
// and an ArrayBuffer), reads them back in every form, lists, copies, moves and removes, and the
// test checks the data container on disk along the way. Also a photo-library asset read by the
// page once the user allowed it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "RunnerProcess.h"
#include "TestApp.h"

using e2e::RunnerProcess;
using e2e::reported;
using e2e::TestApp;
using e2e::script;

namespace {

// The name "File" is the service that the page passes to tessaro.exec, so the two must stay the
// same.
const char* kFileFeature = R"(<feature name="File"><param name="ios-package" value="TSRFile" /></feature>)";

// The page's calls: each action as a promise, and `report(name, promise)` logging "NAME: JSON" or
// "NAME failed: ERROR".
const char* kFilePage = R"html(<script>
function call(action, args) {
  return new Promise(function (resolve, reject) {
    tessaro.exec(resolve, function (e) { reject({action: action, error: e}); }, 'File', action, args);
  });
}
function url(entry) { return 'tsrfile://localhost/' + entry.filesystemName + entry.fullPath; }
function report(name, promise) {
  promise.then(function (value) { log(name + ': ' + JSON.stringify(value)); },
               function (e) { log(name + ' failed: ' + JSON.stringify(e)); });
}
var state = {};
function writeAndRead() {
  return call('requestFileSystem', [1, 0]).then(function (fs) {
    state.root = fs.root;
    return call('getDirectory', [url(fs.root), 'notes', {create: true}]);
  }).then(function (dir) {
    state.dir = dir;
    return call('getFile', [url(dir), 'hello.txt', {create: true}]);
  }).then(function (file) {
    state.text = file;
    return call('write', [url(file), 'Grüße aus der Datei', 0, false]);
  }).then(function (written) {
    state.written = written;
    return call('getFile', [url(state.dir), 'bytes.bin', {create: true}]);
  }).then(function (file) {
    state.binary = file;
    var bytes = new Uint8Array(256);
    for (var i = 0; i < 256; i++) bytes[i] = i;
    return call('write', [url(file), bytes.buffer, 0, true]);
  }).then(function (written) {
    state.binaryWritten = written;
    return call('readAsText', [url(state.text), 'UTF-8', 0, -1]);
  }).then(function (text) {
    state.readText = text;
    return call('readAsDataURL', [state.text.nativeURL, 0, -1]);
  }).then(function (dataURL) {
    state.dataURL = dataURL;
    return call('readAsArrayBuffer', [url(state.binary), 0, -1]);
  }).then(function (buffer) {
    var bytes = new Uint8Array(buffer), same = bytes.length === 256;
    for (var i = 0; same && i < 256; i++) same = bytes[i] === i;
    state.arrayBuffer = {isArrayBuffer: buffer instanceof ArrayBuffer, length: bytes.length, same: same};
    return call('readAsArrayBuffer', [url(state.binary), 10, 14]);
  }).then(function (slice) {
    state.slice = Array.prototype.slice.call(new Uint8Array(slice));
    return call('readEntries', [url(state.dir)]);
  }).then(function (entries) {
    state.listed = entries.map(function (e) { return e.name + (e.isDirectory ? '/' : ''); }).sort();
    return call('copyTo', [url(state.text), url(state.dir), 'copy.txt']);
  }).then(function (copy) {
    state.copy = copy;
    return call('moveTo', [url(copy), url(state.root), 'moved.txt']);
  }).then(function (moved) {
    state.moved = moved;
    return call('readAsText', [url(moved), 'UTF-8', 0, -1]);
  }).then(function (text) {
    state.movedText = text;
    return call('getFileMetadata', [url(state.copy)]).then(function () { return 'still there'; },
                                                             function (e) { return e.error; });
  }).then(function (copyAfterMove) {
    state.copyAfterMove = copyAfterMove;
    return {written: state.written, binaryWritten: state.binaryWritten, text: state.readText,
            dataURL: state.dataURL, arrayBuffer: state.arrayBuffer, slice: state.slice, listed: state.listed,
            moved: state.moved.fullPath, movedNative: state.moved.nativeURL, movedText: state.movedText,
            copyAfterMove: state.copyAfterMove, dirNative: state.dir.nativeURL};
  });
}
function removeAll() {
  return call('remove', [url(state.moved)]).then(function () {
    return call('remove', [url(state.dir)]).then(function () { return 'removed a full folder'; },
                                                 function (e) { return e.error; });
  }).then(function (removeFull) {
    state.removeFull = removeFull;
    return call('removeRecursively', [url(state.dir)]);
  }).then(function () {
    return call('getDirectory', [url(state.root), 'notes', {}]).then(function () { return 'still there'; },
                                                                       function (e) { return e.error; });
  }).then(function (dirAfter) {
    return {removeFull: state.removeFull, dirAfter: dirAfter};
  });
}
</script>)html";

std::string pathOfFileURL(const std::string& url) {
    const std::string prefix = "file://";
    return url.rfind(prefix, 0) == 0 ? url.substr(prefix.size()) : url;
}

// Skips the name and the ": " after it, so for "files: {...}" parsing starts at character 7. For a
// rejected promise the caller passes the name with " failed" added, as the page logs it that way.
// The text must be at least as long as the part skipped, or substr throws. Text that isn't JSON
// gives a discarded value and no exception.
Json loggedValue(const Json& event, const std::string& name) {
    return Json::parse(event.value("text", "").substr(name.size() + 2), nullptr, false);
}

}  // namespace

TEST(FilePluginApp, PageWritesReadsListsCopiesMovesAndRemovesFiles) {
    TestApp app(kFileFeature, {{"index.html", e2e::bridgePage(kFilePage)}});
    START_RUNNER(runner, app);
    // The page's functions and the bridge must be there before a script is sent that uses them.
    ASSERT_TRUE(runner.waitFor(e2e::logContaining("ready: "))) << runner.transcript();

    runner.send(script("report('files', writeAndRead())"));
    auto files = runner.waitFor(reported("files"), 30);
    ASSERT_TRUE(files) << runner.transcript();
    Json got = loggedValue(*files, "files");
    // A rejected promise is logged as "files failed: ..." and ends the wait too. Cut at character
    // 7 that leaves "ailed: ...", which doesn't parse, so the test stops here and prints the
    // action and error code that the page reported.
    ASSERT_TRUE(got.is_object()) << files->dump();

    // The plug-in reports bytes, not characters: the text has 19 characters, but ü and ß take two
    // bytes each in UTF-8, which makes 21.
    EXPECT_EQ(got["written"], std::string("Grüße aus der Datei").size());
    EXPECT_EQ(got["binaryWritten"], 256);
    EXPECT_EQ(got["text"], "Grüße aus der Datei");
    // The page reads this one through the entry's nativeURL, while the other reads use tsrfile
    // URLs, so both ways of naming a file are covered. The 28 base64 characters stand for the same
    // 21 bytes.
    EXPECT_EQ(got["dataURL"], "data:text/plain;base64,R3LDvMOfZSBhdXMgZGVyIERhdGVp");
    // The page compares all 256 byte values itself and logs a summary. Having every value from 0
    // to 255 in the file shows up any step that treats the data as text or stops at a zero.
    EXPECT_EQ(got["arrayBuffer"], (Json{{"isArrayBuffer", true}, {"length", 256}, {"same", true}}));
    // The range 10 to 14 leaves out its end. As each byte equals its position, the values returned
    // are also the positions read.
    EXPECT_EQ(got["slice"], (Json{10, 11, 12, 13}));
    // The folder is listed before copy.txt is made, so two names are expected. The page sorts
    // them, which keeps the test independent of the order the plug-in returns.
    EXPECT_EQ(got["listed"], (Json{"bytes.bin", "hello.txt"})) << got.dump();
    EXPECT_EQ(got["moved"], "/moved.txt");
    EXPECT_EQ(got["movedText"], "Grüße aus der Datei");
    EXPECT_EQ(got["copyAfterMove"], 1) << "NOT_FOUND_ERR for the copy's old place";

    // What the page sees is what is on disk, inside the app's data container.
    const std::string movedPath = pathOfFileURL(got.value("movedNative", ""));
    const std::string dirPath = pathOfFileURL(got.value("dirNative", ""));
    // The last three characters of the bundle path are replaced by "data/", so the container is
    // expected beside the bundle, and the bundle folder's name must be three characters long for
    // this to hold. Searching with rfind from position 0 is a test for a prefix.
    EXPECT_EQ(movedPath.rfind(app.bundlePath().substr(0, app.bundlePath().size() - 3) + "data/", 0), 0u) << movedPath;
    {
        // The file is read without the plug-in, so a mistake made alike in its writing and its
        // reading would still be noticed.
        std::ifstream moved(movedPath);
        std::string content((std::istreambuf_iterator<char>(moved)), std::istreambuf_iterator<char>());
        EXPECT_EQ(content, "Grüße aus der Datei");
    }
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dirPath) / "hello.txt"));
    EXPECT_EQ(std::filesystem::file_size(std::filesystem::path(dirPath) / "bytes.bin"), 256u);
    // The copy was made in this folder and then moved to the root under another name, so it must
    // be gone from here.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dirPath) / "copy.txt"));

    // removeAll uses the entries that writeAndRead left in the page's state variable, so it has to
    // run after it and in the same page, without a reload between them.
    runner.send(script("report('removed', removeAll())"));
    auto removed = runner.waitFor(reported("removed"), 30);
    ASSERT_TRUE(removed) << runner.transcript();
    Json after = loggedValue(*removed, "removed");
    // At this point the folder still holds hello.txt and bytes.bin, so the plain remove is
    // refused. The page turns that rejection into a value and goes on to removeRecursively.
    EXPECT_EQ(after["removeFull"], 9) << "INVALID_MODIFICATION_ERR: remove leaves a folder with files in it "
                                      << after.dump();
    EXPECT_EQ(after["dirAfter"], 1) << after.dump();
    EXPECT_FALSE(std::filesystem::exists(movedPath));
    EXPECT_FALSE(std::filesystem::exists(dirPath));

    // The runner is asked to quit by itself, and its exit status then shows that it also shut down
    // cleanly.
    runner.send({{"op", "quit"}});
    EXPECT_EQ(runner.finish(), 0) << runner.transcript();
}

TEST(FilePluginApp, PhotoLibraryAssetIsReadOnceTheUserAllowedIt) {
    TestApp app(kFileFeature, {{"index.html", e2e::bridgePage(kFilePage)}});
    // The file lies beside the bundle and not in it, so the page can't reach it as one of its own.
    // It holds plain text in spite of its extension, so that readAsText returns something easy to
    // compare.
    const std::string picture = app.bundlePath() + "/../beach.jpg";
    std::ofstream(picture) << "a picture of a beach";
    START_RUNNER(runner, app);
    ASSERT_TRUE(runner.waitFor(e2e::logContaining("ready: "))) << runner.transcript();

    runner.send({{"op", "addMedia"}, {"path", picture}, {"id", "BEACH"}, {"name", "IMG_0042.JPG"}});
    auto added = runner.waitFor(e2e::event("mediaAdded"));
    ASSERT_TRUE(added) << runner.transcript();
    const std::string asset = added->value("url", "");
    // The extension in the URL comes from the name given to the asset, IMG_0042.JPG, and not from
    // the file on disk, whose extension is in small letters.
    EXPECT_EQ(asset, "assets-library://asset/asset.JPG?id=BEACH&ext=JPG");

    // The status is set before the script is sent, so the read already meets the refusal. The same
    // asset is read again after the grant, which leaves the permission as the one difference
    // between the two calls.
    runner.send({{"op", "authorize"}, {"service", "photos"}, {"status", "denied"}});
    runner.send(script("report('refused', call('readAsText', ['" + asset + "', 'UTF-8', 0, -1]))"));
    auto refused = runner.waitFor(reported("refused"));
    ASSERT_TRUE(refused) << runner.transcript();
    // The page's call function wraps the error code together with the action that failed, which is
    // why an object is expected and not a bare number.
    EXPECT_EQ(loggedValue(*refused, "refused failed"), (Json{{"action", "readAsText"}, {"error", 2}}))
        << refused->dump();

    runner.send({{"op", "authorize"}, {"service", "photos"}, {"status", "granted"}});
    runner.send(script("report('picture', call('readAsText', ['" + asset + "', 'UTF-8', 0, -1]))"));
    auto picked = runner.waitFor(reported("picture"));
    ASSERT_TRUE(picked) << runner.transcript();
    // The raw log line is compared here, so the quotes that JSON.stringify puts around a string
    // are part of the expected text.
    EXPECT_EQ(picked->value("text", ""), "picture: \"a picture of a beach\"");

    runner.send({{"op", "quit"}});
    EXPECT_EQ(runner.finish(), 0) << runner.transcript();
}
