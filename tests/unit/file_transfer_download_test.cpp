// Downloads against real servers on 127.0.0.1 and through the file-system URL protocol: the
// target file and its entry, progress with and without a length (the entity-length request),
// HTTP errors, abort, servers that close mid-body, target problems, trust, expiry and reset.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "file_transfer_fixture.h"

namespace tsrtest {
namespace {

// Fills a body whose bytes depend on their position, so lost, repeated or swapped pieces show up
// when the file is compared. Index 0 gives 'a', index 1 gives 'h' and index 13 gives 'o' ((91 + 1)
// % 26 = 14). The i / 13 term stretches the repeat from 26 to 169 bytes, and 65536 is no multiple
// of 169, so two neighbouring full blocks of that size differ.
std::string pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
    return s;
}

// Adds a local HTTP server to the plug-in fixture, with one route for each kind of answer a
// download must cope with. The handlers run on server threads and read content and stopSlow
// through this, so content is set before the server starts and left alone afterwards.
class DownloadTest : public FileTransferTest {
protected:
    void SetUp() override {
        FileTransferTest::SetUp();
        content = pattern(600000);
        auto& s = http.server();
        // Sent with a Content-Length of 600000, which makes the total known from the first
        // progress event on.
        s.Get("/data", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(content, "application/octet-stream");
        });
        // Compressed on the fly without a length; a HEAD asking for the identity says how long.
        s.Get("/gzip", [this](const httplib::Request& req, httplib::Response& res) {
            // httplib hands HEAD requests to the Get handlers too, so this one route answers both.
            // The HEAD branch sets the plain body so that its Content-Length is the uncompressed
            // size, 600000.
            if (req.method == "HEAD") {
                EXPECT_EQ(req.get_header_value("Accept-Encoding"), "identity");
                res.set_content(content, "text/plain");
                return;
            }
            // A chunked answer carries no Content-Length, which is what leaves the client without
            // a total. The type matters as well: httplib compresses text types for a client that
            // accepts gzip, but not application/octet-stream.
            res.set_chunked_content_provider("text/plain", [this](size_t offset, httplib::DataSink& sink) {
                // The head goes out first; the body waits until the HEAD request has been answered.
                if (offset == 0) std::this_thread::sleep_for(std::chrono::milliseconds(400));
                if (offset >= content.size()) {
                    sink.done();
                    return true;
                }
                // The offset counts uncompressed bytes. 600000 bytes go out as nine blocks of
                // 65536 and a last one of 10176; the next call finds offset equal to the size and
                // ends the body with done().
                size_t n = std::min<size_t>(65536, content.size() - offset);
                return sink.write(content.data() + offset, n);
            });
        });
        s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("nope", "text/plain");
        });
        s.Get("/unchanged", [](const httplib::Request&, httplib::Response& res) { res.status = 304; });
        s.Get("/error", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content("boom", "text/plain");
        });
        // A missing header reads as an empty string here, so a lost X-Token gives an empty body
        // rather than an error.
        s.Get("/echo-header", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_header_value("X-Token"), "text/plain");
        });
        s.Get("/redirect", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/data"); });
        // Promises more than it sends, then closes.
        s.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
            // The first call, at offset 0, writes 50000 bytes; the second, at offset 50000,
            // returns false, which makes httplib give up the connection with 150000 promised bytes
            // unsent.
            res.set_content_provider(200000, "application/octet-stream",
                                     [](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset >= 50000) return false;
                                         std::string piece(50000, 'c');
                                         return sink.write(piece.data(), piece.size());
                                     });
        });
        // Sends slowly until the client goes away (at most a few seconds).
        s.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            // The declared length lets progress events carry a total, while the pace keeps the
            // transfer open long enough to be interrupted. The first piece skips the sleep, so
            // progress can arrive at once. With 16384 bytes every 20 ms, the 4 MiB limit is passed
            // after 257 pieces, a little over five seconds.
            res.set_content_provider(50 * 1024 * 1024, "application/octet-stream",
                                     [this](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                         if (stopSlow.load() || offset > 4 * 1024 * 1024) return false;
                                         std::string piece(16384, 's');
                                         return sink.write(piece.data(), piece.size());
                                     });
        });
        // Started last, so every route is registered before a request can come in.
        http.start();
    }
    void TearDown() override {
        // Set before the base class drains the main loop, so a /slow handler still sending stops
        // at its next piece instead of running on to its 4 MiB limit.
        stopSlow = true;
        FileTransferTest::TearDown();
    }

    // Turns the main loop until the callback got a progress event (or two seconds passed), without
    // waiting for the transfer to end.
    void waitForProgress(const std::string& id) {
        // Each turn posts a quit 10 ms ahead, so runMainLoop returns even when nothing else
        // happens; 200 turns make the two seconds. The function also returns when time runs out,
        // so callers must check that progressOf(id) is not empty before relying on a running
        // transfer.
        for (int i = 0; i < 200 && progressOf(id).empty(); ++i) {
            platform::dispatchMainAfter(0.01, [] { platform::quitMainLoop(); });
            platform::runMainLoop();
        }
    }

    std::string content;
    // Atomic because the test thread writes it while a server thread reads it.
    std::atomic<bool> stopSlow{false};
    // Declared after content and stopSlow so that it is destroyed before them; its handlers use
    // both.
    HttpTestServer http;
};

// Follows one download from the command to the file, the entry, the progress events and the log.
// Neither dir nor new exists beforehand, so the download has to create the missing folders itself.
TEST_F(DownloadTest, WritesTheTargetAndAnswersItsEntry) {
    std::string id = start("download", downloadArgs(http.url("/data"), documents() + "/dir/new/out.bin"));
    platform::runUntilIdle();
    Answer a = answerFor(id);
    ASSERT_EQ(a.status, TSRCommandStatus_OK) << a.message.dump();
    EXPECT_EQ(readFile(documents() + "/dir/new/out.bin"), content);
    EXPECT_EQ(a.message["isFile"], true);
    EXPECT_EQ(a.message["name"], "out.bin");
    EXPECT_EQ(a.message["fullPath"], "/dir/new/out.bin");
    EXPECT_EQ(a.message["filesystemName"], "persistent");
    auto progress = progressOf(id);
    ASSERT_FALSE(progress.empty());
    for (const auto& p : progress) {
        EXPECT_EQ(p.message["lengthComputable"], true);
        EXPECT_EQ(p.message["total"], static_cast<int64_t>(content.size()));
    }
    // The last event must report all 600000 bytes, so a final piece may not go unreported.
    EXPECT_EQ(progress.back().message["loaded"], static_cast<int64_t>(content.size()));
    // Success must also release the transfer's record and its background task; a leftover of
    // either would count here.
    EXPECT_EQ(plugin->activeTransferCount(), 0u);
    EXPECT_EQ(platform::BackgroundTasks::running(), 0u);
    EXPECT_TRUE(log.contains("File Transfer downloading file..."));
    EXPECT_TRUE(log.contains("Streaming to file " + documents() + "/dir/new/out.bin"));
    EXPECT_TRUE(log.contains("File Transfer Download success"));
}

// The three forms are a file-system URL, a file URL and a plain path with doubled slashes, where
// //c//d.bin has to end up as /c/d.bin in both the file and the entry. The source is /redirect, so
// each case also follows a redirect to /data before writing.
TEST_F(DownloadTest, TargetsInEveryForm) {
    struct Case {
        std::string target;
        std::string path;
        std::string fullPath;
    };
    const std::vector<Case> cases = {
        {"tsrfile://localhost/persistent/a.bin", documents() + "/a.bin", "/a.bin"},
        {"file://" + documents() + "/b.bin", documents() + "/b.bin", "/b.bin"},
        {documents() + "//c//d.bin", documents() + "/c/d.bin", "/c/d.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        Answer a = call("download", downloadArgs(http.url("/redirect"), c.target));
        ASSERT_EQ(a.status, TSRCommandStatus_OK) << a.message.dump();
        EXPECT_EQ(readFile(c.path), content);
        EXPECT_EQ(a.message["fullPath"], c.fullPath);
    }
}

// The caller's Accept-Encoding header brings a compressed body without a length, and a separate
// HEAD request supplies the total. The file must hold the decoded text, and loaded is measured
// against 600000, not against the compressed size.
TEST_F(DownloadTest, WithoutALengthTheHeadRequestGivesIt) {
    std::string id = start("download", downloadArgs(http.url("/gzip"), documents() + "/g.txt", false, "g",
                                                   Json{{"Accept-Encoding", "gzip"}}));
    platform::runUntilIdle();
    ASSERT_EQ(answerFor(id).status, TSRCommandStatus_OK) << answerFor(id).message.dump();
    EXPECT_EQ(readFile(documents() + "/g.txt"), content);
    EXPECT_TRUE(log.contains("Requesting entity length for GZIPped content..."));
    EXPECT_TRUE(log.contains("HEAD request returned; content-length is " + std::to_string(content.size())));
    EXPECT_TRUE(log.contains("Updating bytesExpected to " + std::to_string(content.size())));
    // Nothing is sent while the length is unknown; the events after the HEAD answer carry it.
    auto progress = progressOf(id);
    ASSERT_FALSE(progress.empty());
    for (const auto& p : progress) {
        EXPECT_EQ(p.message["lengthComputable"], true);
        EXPECT_EQ(p.message["total"], static_cast<int64_t>(content.size()));
    }
}

// The code depends on the HTTP status: 404 gives 1, 304 gives 5 and 500 gives 3. The server's text
// comes back as body and is not saved to the target.
TEST_F(DownloadTest, HttpErrorsAnswerTheFullFormAndLeaveNoFile) {
    struct Case {
        std::string path;
        int code;
        int status;
        Json body;
    };
    const std::vector<Case> cases = {
        {"/missing", 1, 404, "nope"},
        {"/unchanged", 5, 304, ""},
        {"/error", 3, 500, "boom"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string target = documents() + "/err.bin";
        Answer a = call("download", downloadArgs(http.url(c.path), target));
        EXPECT_EQ(a.status, TSRCommandStatus_ERROR);
        // The whole object is compared, so an extra or missing key fails too. The target was
        // passed as a plain path but is answered as a tsrfile URL.
        Json expected = {{"code", c.code},
                         {"source", http.url(c.path)},
                         {"target", "tsrfile://localhost/persistent/err.bin"},
                         {"http_status", c.status},
                         {"body", c.body}};
        EXPECT_EQ(a.message, expected);
        EXPECT_FALSE(std::filesystem::exists(target));
    }
}

TEST_F(DownloadTest, RequestHeadersAreSent) {
    Answer a = call("download", downloadArgs(http.url("/echo-header"), documents() + "/h.txt", false, "h",
                                             Json{{"X-Token", "t1"}}));
    ASSERT_EQ(a.status, TSRCommandStatus_OK);
    EXPECT_EQ(readFile(documents() + "/h.txt"), "t1");
}

// Stops a transfer that has already written to disk. Checking that the file exists before the
// abort gives the later check its meaning: the partial file was removed, not merely never made.
TEST_F(DownloadTest, AbortRemovesThePartialFileAndAnswersAborted) {
    std::string target = documents() + "/slow.bin";
    std::string id = start("download", downloadArgs(http.url("/slow"), target, false, "slow"));
    waitForProgress(id);
    ASSERT_FALSE(progressOf(id).empty());
    EXPECT_TRUE(std::filesystem::exists(target));
    // Abort takes the transfer id from the download's arguments, "slow", not the callback id that
    // start returned.
    start("abort", Json::array({"slow"}));
    platform::runUntilIdle();
    Answer a = answerFor(id);
    EXPECT_EQ(a.status, TSRCommandStatus_ERROR);
    // An aborted download answers with code, source and target alone; http_status and body are
    // absent although a response had begun.
    EXPECT_EQ(a.message, (Json{{"code", 4}, {"source", http.url("/slow")},
                               {"target", "tsrfile://localhost/persistent/slow.bin"}}));
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(plugin->activeTransferCount(), 0u);
    EXPECT_EQ(platform::BackgroundTasks::running(), 0u);
    // An id that names nothing gets no answer; later transfers work.
    std::string none = start("abort", Json::array({"nothing"}));
    platform::runUntilIdle();
    EXPECT_TRUE(answersFor(none).empty());
    EXPECT_EQ(call("download", downloadArgs(http.url("/data"), documents() + "/after.bin")).status,
              TSRCommandStatus_OK);
}

// Both ways of cancelling run in one test with the same target and transfer id, so the second pass
// also needs the first to have cleaned up after itself.
TEST_F(DownloadTest, ExpiryAndResetCancelWithoutAnAnswer) {
    for (bool expiry : {true, false}) {
        SCOPED_TRACE(expiry ? "background time expired" : "page reset");
        std::string target = documents() + "/cancelled.bin";
        std::string id = start("download", downloadArgs(http.url("/slow"), target, false, "c"));
        waitForProgress(id);
        ASSERT_FALSE(progressOf(id).empty());
        // The result of 1 shows that the running download holds exactly one background task.
        if (expiry) EXPECT_EQ(platform::BackgroundTasks::expireAll(), 1u);
        else plugin->onReset();
        platform::runUntilIdle();
        // Progress answers sent before the cancel are allowed, and they keep the callback; an
        // answer with keep false would be a final one, which must not come.
        for (const auto& a : answersFor(id)) EXPECT_TRUE(a.keep) << a.message.dump();
        EXPECT_FALSE(std::filesystem::exists(target));
        EXPECT_EQ(plugin->activeTransferCount(), 0u);
    }
}

// The client receives 50000 of 200000 bytes. The response head had arrived, so http_status stays
// 200 while code 3 reports the broken transfer, and the partial file must go.
TEST_F(DownloadTest, AServerThatClosesMidBodyFailsAndLeavesNoFile) {
    std::string target = documents() + "/cut.bin";
    Answer a = call("download", downloadArgs(http.url("/cut"), target));
    EXPECT_EQ(a.status, TSRCommandStatus_ERROR);
    EXPECT_EQ(a.message["code"], 3);
    EXPECT_EQ(a.message["http_status"], 200);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(log.contains("File Transfer Error: "));
}

// One target lies beneath a regular file, so its folder can't be created; the other is itself a
// folder, so it can't be opened as a file. Both answer IO_EXCEPTION with http_status 200, since
// the server's response was fine and only the saving failed.
TEST_F(DownloadTest, TargetProblems) {
    writeFile(documents() + "/plainfile", "keep me");
    std::filesystem::create_directories(documents() + "/adir");
    struct Case {
        std::string target;
        Json body;
    };
    const std::vector<Case> cases = {
        {documents() + "/plainfile/under.bin", "Could not create path to save downloaded file: Not a directory"},
        {documents() + "/adir", "Could not create target file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        Answer a = call("download", downloadArgs(http.url("/data"), c.target));
        EXPECT_EQ(a.status, TSRCommandStatus_IO_EXCEPTION);
        EXPECT_EQ(a.message["code"], 1);
        EXPECT_EQ(a.message["http_status"], 200);
        EXPECT_EQ(a.message["body"], c.body);
    }
    // Cleaning up after a failure must not delete what stood at or above the target before.
    EXPECT_EQ(readFile(documents() + "/plainfile"), "keep me");
    EXPECT_TRUE(std::filesystem::is_directory(documents() + "/adir"));
}

// A null argument leaves its key out of the answer: a null source gives only code and target. The
// target is echoed as it was passed, not turned into a tsrfile URL, and there is no http_status
// because no request was made.
TEST_F(DownloadTest, InvalidArgumentsAnswerTheShortForm) {
    struct Case {
        Json source;
        Json target;
        Json expected;
    };
    const std::vector<Case> cases = {
        {"not a url", documents() + "/x", {{"code", 2}, {"source", "not a url"}, {"target", documents() + "/x"}}},
        {nullptr, documents() + "/x", {{"code", 2}, {"target", documents() + "/x"}}},
        {http.url("/data"), nullptr, {{"code", 2}, {"source", http.url("/data")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.dump());
        Answer a = call("download", Json::array({c.source, c.target, false, "bad"}));
        EXPECT_EQ(a.status, TSRCommandStatus_ERROR);
        EXPECT_EQ(a.message, c.expected);
    }
    EXPECT_TRUE(log.contains("File Tranfer Error: Invalid target URL"));
}

// Copies within the device take the same path as HTTP downloads, progress included. A missing file
// and an unknown file system name both answer like an HTTP 404: code 1, http_status 404 and an
// empty body.
TEST_F(DownloadTest, FromFileSystemAndFileUrls) {
    writeFile(documents() + "/src.txt", "from the device");
    struct Case {
        std::string source;
        int status;
        Json expected;  // the file's text, or the error
    };
    const std::vector<Case> cases = {
        {"tsrfile://localhost/persistent/src.txt", TSRCommandStatus_OK, "from the device"},
        {"file://" + documents() + "/src.txt", TSRCommandStatus_OK, "from the device"},
        {"tsrfile://localhost/persistent/none.txt", TSRCommandStatus_ERROR,
         {{"code", 1}, {"source", "tsrfile://localhost/persistent/none.txt"},
          {"target", "tsrfile://localhost/persistent/copy.txt"}, {"http_status", 404}, {"body", ""}}},
        {"tsrfile://localhost/nofs/x.txt", TSRCommandStatus_ERROR,
         {{"code", 1}, {"source", "tsrfile://localhost/nofs/x.txt"},
          {"target", "tsrfile://localhost/persistent/copy.txt"}, {"http_status", 404}, {"body", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        // An earlier successful case leaves copy.txt behind, which would spoil the check that a
        // failed one writes nothing.
        std::filesystem::remove(documents() + "/copy.txt");
        std::string id = start("download", downloadArgs(c.source, documents() + "/copy.txt"));
        platform::runUntilIdle();
        Answer a = answerFor(id);
        ASSERT_EQ(a.status, c.status) << a.message.dump();
        if (c.status == TSRCommandStatus_OK) {
            EXPECT_EQ(readFile(documents() + "/copy.txt"), c.expected.get<std::string>());
            auto progress = progressOf(id);
            ASSERT_FALSE(progress.empty());
            // "from the device" is 15 bytes long.
            EXPECT_EQ(progress.back().message["total"], 15);
        } else {
            EXPECT_EQ(a.message, c.expected);
            EXPECT_FALSE(std::filesystem::exists(documents() + "/copy.txt"));
        }
    }
}

// The same URL is fetched twice and only trustAllHosts differs, so the flag alone decides the
// outcome. The refused attempt comes first because its check for a missing s.txt would fail after
// a success. Its http_status is 0, as the TLS handshake ends before any response.
TEST_F(DownloadTest, TrustAllHostsAcceptsASelfSignedServer) {
    HttpTestServer https(TestPki::shared().selfSigned);
    https.server().Get("/s", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("secret", "text/plain");
    });
    https.start();
    Answer refused = call("download", downloadArgs(https.url("/s", "localhost"), documents() + "/s.txt"));
    EXPECT_EQ(refused.status, TSRCommandStatus_ERROR);
    EXPECT_EQ(refused.message["code"], 3);
    EXPECT_EQ(refused.message["http_status"], 0);
    EXPECT_FALSE(std::filesystem::exists(documents() + "/s.txt"));
    Answer trusted = call("download", downloadArgs(https.url("/s", "localhost"), documents() + "/s.txt", true));
    ASSERT_EQ(trusted.status, TSRCommandStatus_OK) << trusted.message.dump();
    EXPECT_EQ(readFile(documents() + "/s.txt"), "secret");
}

}  // namespace
}  // namespace tsrtest
