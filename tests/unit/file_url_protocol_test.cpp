// The file-system URL protocol and the URL loading service it answers through: which requests it
// takes, the 200 and 404 answers with their headers, no caching, and file: URLs read from disk.
#include <gtest/gtest.h>

#include "TSRFilesystemURLProtocol.h"
#include "file_fixture.h"
#include "platform/http/UrlConnection.h"

namespace tsrtest {
namespace {

using platform::http::UrlConnection;

// Records the events of one connection.
struct Recorder : platform::http::UrlConnectionDelegate {
    // Kept as a list so that a test can tell exactly one response from none or several.
    std::vector<platform::UrlLoadResponse> responses;
    std::string body;
    // Counts the data callbacks, which shows whether a body came whole or in parts.
    int pieces = 0;
    bool finished = false;
    std::optional<platform::http::HttpError> error;
    void didReceiveResponse(UrlConnection&, const platform::UrlLoadResponse& r) override { responses.push_back(r); }
    void didReceiveData(UrlConnection&, std::string&& d) override {
        body += d;
        ++pieces;
    }
    void didSendBodyData(UrlConnection&, int64_t, int64_t) override {}
    void didFinishLoading(UrlConnection&) override { finished = true; }
    void didFailWithError(UrlConnection&, const platform::http::HttpError& e) override { error = e; }
};

// Runs one request to its end. The queue, if given, is set before start() so that the first event
// already goes through it. runUntilIdle() comes before the return, so callers can inspect the
// recorder at once without waiting.
std::shared_ptr<Recorder> load(const std::string& url, std::shared_ptr<platform::OperationQueue> queue = nullptr) {
    auto recorder = std::make_shared<Recorder>();
    platform::http::HttpRequest request;
    request.url = url;
    auto connection = UrlConnection::create(request, recorder);
    if (queue) connection->setDelegateQueue(queue);
    connection->start();
    platform::runUntilIdle();
    return recorder;
}

// Matches the name exactly, including case, and returns the first hit. A missing header gives
// nullopt, which differs from an empty value and makes a comparison with a text fail cleanly.
std::optional<std::string> header(const platform::UrlLoadResponse& r, const std::string& name) {
    for (const auto& [n, v] : r.headers)
        if (n == name) return v;
    return std::nullopt;
}

class FileUrlProtocolTest : public FilePluginTest {};

TEST_F(FileUrlProtocolTest, TakesOnlyTheSchemeAsWritten) {
    auto request = [](const std::string& url) { return platform::UrlLoadRequest{"GET", url, {}}; };
    EXPECT_TRUE(TSRFilesystemURLProtocol::canInitWithRequest(request("tsrfile://localhost/persistent/a")));
    EXPECT_FALSE(TSRFilesystemURLProtocol::canInitWithRequest(request("TSRFILE://localhost/persistent/a")));
    EXPECT_FALSE(TSRFilesystemURLProtocol::canInitWithRequest(request("http://localhost/persistent/a")));
    // The first pair differs in scheme alone and counts as equivalent; the second pair differs in
    // path and does not.
    EXPECT_TRUE(TSRFilesystemURLProtocol::requestIsCacheEquivalent(request("tsrfile://localhost/p/a"),
                                                                   request("other://localhost/p/a")));
    EXPECT_FALSE(TSRFilesystemURLProtocol::requestIsCacheEquivalent(request("tsrfile://localhost/p/a"),
                                                                    request("tsrfile://localhost/p/b")));
}

TEST_F(FileUrlProtocolTest, AnswersFilesLikeAServerAndNeverCaches) {
    writeFile(documents() + "/page.html", "<p>one</p>");
    // The first load gets a delegate queue of its own and the later ones do without, so both ways
    // of delivery are covered.
    auto queue = std::make_shared<platform::OperationQueue>();
    auto first = load("tsrfile://localhost/persistent/page.html", queue);
    ASSERT_EQ(first->responses.size(), 1u);
    EXPECT_EQ(first->responses[0].statusCode, 200);
    EXPECT_EQ(first->responses[0].httpVersion, "HTTP/1.1");
    EXPECT_EQ(header(first->responses[0], "Cache-Control"), "no-cache");
    EXPECT_EQ(header(first->responses[0], "Content-Type"), "text/html");
    EXPECT_EQ(first->body, "<p>one</p>");
    // A file served through the protocol arrives in one callback, while a file: URL of 700000
    // bytes comes in several.
    EXPECT_EQ(first->pieces, 1);
    EXPECT_TRUE(first->finished);
    // Read again, not served from a cache.
    writeFile(documents() + "/page.html", "<p>two</p>");
    EXPECT_EQ(load("tsrfile://localhost/persistent/page.html")->body, "<p>two</p>");

    // Two kinds of miss with the same answer: a missing file in a known filesystem, and a
    // filesystem name that is not registered.
    for (const std::string url : {"tsrfile://localhost/persistent/none.html", "tsrfile://localhost/nofs/x"}) {
        SCOPED_TRACE(url);
        auto missing = load(url);
        ASSERT_EQ(missing->responses.size(), 1u);
        EXPECT_EQ(missing->responses[0].statusCode, 404);
        EXPECT_EQ(header(missing->responses[0], "Cache-Control"), "no-cache");
        EXPECT_EQ(missing->body, "");
        EXPECT_TRUE(missing->finished);
        // A miss counts as a completed load with status 404, so a client has to look at the status
        // and cannot rely on the error callback.
        EXPECT_FALSE(missing->error);
    }
}

TEST_F(FileUrlProtocolTest, FileUrlsAreReadFromDiskInPieces) {
    std::string big(700000, 'b');
    writeFile(documents() + "/big.bin", big);
    auto loaded = load(platform::Url::fileURLWithPath(documents() + "/big.bin").absoluteString());
    ASSERT_EQ(loaded->responses.size(), 1u);
    // A file: URL has no HTTP status to check. The response does give the length before the data,
    // here the full 700000 bytes.
    EXPECT_FALSE(loaded->responses[0].isHTTP);
    EXPECT_EQ(loaded->responses[0].expectedContentLength, 700000);
    EXPECT_EQ(loaded->body, big);
    EXPECT_GT(loaded->pieces, 1);
    EXPECT_TRUE(loaded->finished);

    auto missing = load(platform::Url::fileURLWithPath(documents() + "/none").absoluteString());
    // In contrast to the 404 above, a missing file behind a file: URL reports an error and sends
    // no response at all.
    EXPECT_TRUE(missing->responses.empty());
    ASSERT_TRUE(missing->error);
    EXPECT_EQ(missing->error->code, platform::http::kUrlErrorFileDoesNotExist);
}

TEST_F(FileUrlProtocolTest, ACancelledConnectionSaysNothingMore) {
    std::string big(5000000, 'b');
    writeFile(documents() + "/big.bin", big);
    auto recorder = std::make_shared<Recorder>();
    platform::http::HttpRequest request;
    request.url = platform::Url::fileURLWithPath(documents() + "/big.bin").absoluteString();
    auto connection = UrlConnection::create(request, recorder);
    connection->start();
    // Cancelled before runUntilIdle() gets to deliver anything. Events already queued by start()
    // must be dropped, so neither data, an end nor an error may reach the recorder.
    connection->cancel();
    platform::runUntilIdle();
    EXPECT_FALSE(recorder->finished);
    EXPECT_FALSE(recorder->error);
    EXPECT_TRUE(recorder->body.empty());
}

}  // namespace
}  // namespace tsrtest
