// File transfer from a real page in the window: the page writes a file with the file plug-in,
// uploads it to a local server, downloads it back into another file while a progress bar follows
// the progress events, and reads it to compare.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "RunnerProcess.h"
#include "TestApp.h"

using e2e::RunnerProcess;
using e2e::TestApp;
using e2e::script;

namespace {

// Both services are needed: the page creates, writes and reads its files through File, and
// FileTransfer carries them to the server and back.
const char* kTransferFeature = R"(<feature name="File"><param name="ios-package" value="TSRFile" /></feature>
<feature name="FileTransfer"><param name="ios-package" value="TSRFileTransfer" /></feature>)";

// The plug-in calls the same success callback for progress and for the final result. The page's
// call function tells them apart by lengthComputable: a value that has it goes to onProgress, and
// any other resolves the promise. Without an onProgress function, a progress event would itself
// resolve the promise too early. roundTrip chains the steps, so each one starts after the one
// before has finished.
const char* kTransferPage = R"html(<progress id="bar" max="1" value="0" style="width: 90%"></progress>
<script>
function call(service, action, args, onProgress) {
  return new Promise(function (resolve, reject) {
    tessaro.exec(function (value) {
      if (value && value.lengthComputable !== undefined && onProgress) onProgress(value); else resolve(value);
    }, reject, service, action, args);
  });
}
function url(entry) { return 'tsrfile://localhost/' + entry.filesystemName + entry.fullPath; }
function report(name, promise) {
  promise.then(function (value) { log(name + ': ' + JSON.stringify(value)); },
               function (e) { log(name + ' failed: ' + JSON.stringify(e)); });
}
function roundTrip(server) {
  var text = '';
  for (var i = 0; i < 20000; i++) text += 'line ' + i + ' of the page\n';
  var state = {uploadEvents: 0, downloadEvents: 0};
  var bar = document.getElementById('bar');
  return call('File', 'requestFileSystem', [1, 0]).then(function (fs) {
    state.root = fs.root;
    return call('File', 'getFile', [url(fs.root), 'note.txt', {create: true}]);
  }).then(function (file) {
    state.file = file;
    return call('File', 'write', [url(file), text, 0, false]);
  }).then(function () {
    return call('FileTransfer', 'upload', [url(state.file), server + '/store', 'file', 'note.txt', 'text/plain',
                                          {who: 'page'}, false, true, null, 'up', 'POST'],
                function () { state.uploadEvents++; });
  }).then(function (uploaded) {
    state.uploaded = uploaded;
    return call('FileTransfer', 'download', [server + '/stored', url(state.root) + 'back/copy.txt', false, 'down', null],
                function (p) {
                  state.downloadEvents++;
                  if (p.lengthComputable) bar.value = p.loaded / p.total;
                });
  }).then(function (entry) {
    state.entry = entry;
    return call('File', 'readAsText', [url(entry), 'UTF-8', 0, -1]);
  }).then(function (back) {
    return {same: back === text, length: back.length, uploadEvents: state.uploadEvents,
            downloadEvents: state.downloadEvents, bar: bar.value, response: state.uploaded.response,
            fullPath: state.entry.fullPath};
  });
}
</script>)html";

// Keeps the last upload in memory and serves it again. The handlers run on the server's threads
// while the test reads the fields from its own, so stored and who are to be used with the mutex
// held.
struct StoreServer {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::mutex mutex;
    std::string stored, who;

    StoreServer() {
        server.Post("/store", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            // The field names must match the upload call in the page: "file" is its file key and
            // "who" comes from its extra parameters.
            stored = req.get_file_value("file").content;
            who = req.get_file_value("who").content;
            res.set_content("stored " + std::to_string(stored.size()), "text/plain");
        });
        server.Get("/stored", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex);
            res.set_content(stored, "application/octet-stream");
        });
        // The system picks a free port, so parallel runs don't collide. Binding comes before the
        // thread starts, so the port is already known to url(), and the wait that follows keeps
        // the constructor from returning before the server is running.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~StoreServer() {
        // Stopping makes listen_after_bind return, which lets the join finish. The thread must be
        // joined before its member is destroyed, or the program would be terminated.
        server.stop();
        thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }
};

}  // namespace

TEST(FileTransferApp, PageUploadsAFileItWroteAndDownloadsItBackWithProgress) {
    // Declared first and so destroyed last, which keeps the server reachable for as long as the
    // runner exists.
    StoreServer server;
    TestApp app(kTransferFeature, {{"index.html", e2e::bridgePage(kTransferPage)}});
    START_RUNNER(runner, app);
    ASSERT_TRUE(runner.waitFor(e2e::logContaining("ready: "))) << runner.transcript();

    runner.send(script("report('trip', roundTrip('" + server.url() + "'))"));
    auto done = runner.waitFor(e2e::reported("trip"), 60);
    ASSERT_TRUE(done) << runner.transcript();
    Json result = e2e::loggedValue(*done, "trip");
    ASSERT_TRUE(result.is_object()) << done->dump();
    // The comparison is made in the page, so the long text doesn't have to pass through the log.
    EXPECT_EQ(result["same"], true) << result.dump();
    // The page writes 20000 lines of 18 characters plus the digits of the line number: 360000 +
    // 88890 = 448890. The limit makes sure that two empty texts can't pass as the same.
    EXPECT_GT(result["length"].get<int>(), 400000);
    // How many progress events arrive depends on how the data is cut up, so one of each kind is
    // enough.
    EXPECT_GE(result["uploadEvents"].get<int>(), 1);
    EXPECT_GE(result["downloadEvents"].get<int>(), 1);
    // The page sets the bar to loaded / total, so it ends at 1 when the last such event reports
    // the complete file.
    EXPECT_EQ(result["bar"], 1);
    // The page never creates the folder "back", so the download has to make the missing parent
    // itself.
    EXPECT_EQ(result["fullPath"], "/back/copy.txt");
    {
        std::lock_guard lock(server.mutex);
        EXPECT_EQ(server.who, "page");
        // The reply that reached the page must name the size the server really holds, which ties
        // the upload's result to the stored data.
        EXPECT_EQ(result["response"], "stored " + std::to_string(server.stored.size()));
    }
    runner.send({{"op", "quit"}});
    EXPECT_EQ(runner.finish(), 0) << runner.transcript();
}
