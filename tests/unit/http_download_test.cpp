// The HTTP plug-in's downloadFile on the way the body reaches the disk: a large body arrives whole,
// the answer still comes on the main queue, and a download that does not end well (cut off,
// aborted, never made) leaves neither a partial target nor a temporary file behind.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "TestSupport.h"
#include "http_fixture.h"

namespace tsrtest {
namespace {

std::string sha256(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

bool waitFor(const std::function<bool()>& done, double seconds = 10) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class HttpDownloadTest : public HttpPluginTest {
protected:
    void SetUp() override {
        HttpPluginTest::SetUp();
        auto& s = http.server();
        // Sent in pieces that do not line up with the client's reads.
        s.Get("/large", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(large.size(), "application/octet-stream",
                                     [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                         bool ok = sink.write(large.data() + offset, std::min<size_t>(length, 100003));
                                         if (offset + std::min<size_t>(length, 100003) == large.size()) largeSent = true;
                                         return ok;
                                     });
        });
        // Promises 1 MB, sends 300 KB and hangs up.
        s.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(1 << 20, "application/octet-stream",
                                     [](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset >= 300 * 1024) return false;
                                         return sink.write(std::string(100 * 1024, 'c').data(), 100 * 1024);
                                     });
        });
        // Sends 64 KB, then waits until the test lets it go on.
        s.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(1 << 20, "application/octet-stream",
                                     [this](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset > 0) {
                                             waitFor([this] { return release.load(); });
                                             return false;
                                         }
                                         bool ok = sink.write(std::string(64 * 1024, 's').data(), 64 * 1024);
                                         stallSent = true;
                                         return ok;
                                     });
        });
        http.start();
    }

    void TearDown() override {
        release = true;
        HttpPluginTest::TearDown();
    }

    // What is left of downloads in the app's temporary folder.
    static std::vector<std::string> temporaryFiles() {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(platform::AppContainer::tmpPath(), ec))
            if (entry.path().filename().string().rfind("download-", 0) == 0) names.push_back(entry.path().string());
        return names;
    }

    static Json download(const std::string& url, const std::string& target, Json reqId = 1, Json headers = Json::object()) {
        return Json::array({url, headers, "file://" + target, 0, 10, true, reqId});
    }

    const std::string large = patternedBytes(8 * 1024 * 1024 + 12345);
    std::atomic<bool> largeSent{false};
    std::atomic<bool> stallSent{false};
    std::atomic<bool> release{false};
    HttpTestServer http;  // declared last: stopped before the flags it reads go
};

TEST_F(HttpDownloadTest, LargeBodyArrivesWholeAndIsAnsweredOnTheMainQueue) {
    const std::string target = documents() + "/large.bin";
    writeFile(target, "an older version");
    std::string id = start("downloadFile", download(http.url("/large"), target));
    // The whole body goes to disk without the main loop turning; the target and the answer wait for it.
    ASSERT_TRUE(waitFor([this] { return largeSent.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(answerFor(id).status, -1);
    EXPECT_EQ(readFile(target), "an older version");
    platform::runUntilIdle();
    Answer a = answerFor(id);
    ASSERT_EQ(a.status, TSRCommandStatus_OK) << a.message.dump();
    EXPECT_EQ(a.message["status"], 200);
    EXPECT_EQ(a.message["file"]["name"], "large.bin");
    const std::string written = readFile(target);
    EXPECT_EQ(written.size(), large.size());
    EXPECT_EQ(sha256(written), sha256(large));
    EXPECT_EQ(temporaryFiles(), std::vector<std::string>{});
}

TEST_F(HttpDownloadTest, DownloadsThatDoNotEndWellLeaveNoFile) {
    struct Case {
        const char* name;
        Json arguments;
        Json status;
    };
    const std::string target = documents() + "/kept.bin";
    const Case cases[] = {
        {"cut off", download(http.url("/cut"), target), -1},
        {"404", download(http.url("/missing"), target), 404},
        {"bad URL", download("http://[nope", target), -1},
        {"bad header", download(http.url("/large"), target, 1, Json{{"X-Number", 5}}), -1},
    };
    for (const Case& c : cases) {
        writeFile(target, "the file before");
        Answer a = call("downloadFile", c.arguments);
        EXPECT_EQ(a.status, TSRCommandStatus_ERROR) << c.name;
        EXPECT_EQ(a.message["status"], c.status) << c.name << ": " << a.message.dump();
        EXPECT_EQ(readFile(target), "the file before") << c.name;
        EXPECT_EQ(temporaryFiles(), std::vector<std::string>{}) << c.name;
    }
}

TEST_F(HttpDownloadTest, AbortedDownloadLeavesNoFile) {
    const std::string target = documents() + "/stalled.bin";
    std::string id = start("downloadFile", download(http.url("/stall"), target, 9));
    ASSERT_TRUE(waitFor([this] { return stallSent.load(); }));
    // The first piece is on disk in the temporary file before the abort.
    ASSERT_TRUE(waitFor([] {
        auto files = temporaryFiles();
        std::error_code ec;
        return files.size() == 1 && std::filesystem::file_size(files[0], ec) == 64 * 1024;
    }));
    std::string abortId = start("abort", Json::array({9}));
    platform::runUntilIdle();
    EXPECT_EQ(answerFor(abortId).message, (Json{{"aborted", true}}));
    Answer a = answerFor(id);
    ASSERT_EQ(a.status, TSRCommandStatus_ERROR);
    EXPECT_EQ(a.message, (Json{{"status", -8}, {"error", "There was an error downloading the file"}}));
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(temporaryFiles(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tsrtest
