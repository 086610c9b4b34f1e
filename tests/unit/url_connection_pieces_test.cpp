// How a connection hands a body to its delegate: a fast stream in pieces gathered up to the receive
// buffer's size (not curl's 16 KB each), a slow stream piece by piece as it comes, every byte once.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "HttpTestServer.h"
#include "platform/Dispatch.h"
#include "platform/http/UrlConnection.h"

namespace tsrtest {
namespace {

using platform::http::UrlConnection;
using Clock = std::chrono::steady_clock;

struct Pieces : platform::http::UrlConnectionDelegate {
    std::string body;
    std::vector<Clock::time_point> arrivals;
    bool finished = false;
    void didReceiveResponse(UrlConnection&, const platform::UrlLoadResponse&) override {}
    void didReceiveData(UrlConnection&, std::string&& d) override {
        body += d;
        arrivals.push_back(Clock::now());
    }
    void didSendBodyData(UrlConnection&, int64_t, int64_t) override {}
    void didFinishLoading(UrlConnection&) override { finished = true; }
    void didFailWithError(UrlConnection&, const platform::http::HttpError&) override {}
};

std::shared_ptr<Pieces> load(const std::string& url) {
    auto pieces = std::make_shared<Pieces>();
    platform::http::HttpRequest request;
    request.url = url;
    auto connection = UrlConnection::create(request, pieces);
    connection->setReceiveBufferSize(256 * 1024);
    connection->start();
    platform::runUntilIdle();
    return pieces;
}

TEST(UrlConnectionPieces, FastBodyComesInGatheredPiecesAndWhole) {
    std::string big(4 * 1024 * 1024, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    HttpTestServer http;
    http.server().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(big, "application/octet-stream");
    });
    http.start();
    auto pieces = load(http.url("/big"));
    ASSERT_TRUE(pieces->finished);
    EXPECT_EQ(pieces->body, big);
    // 256 pieces of curl's 16 KB; gathering leaves far fewer.
    EXPECT_LT(pieces->arrivals.size(), 128u);
}

TEST(UrlConnectionPieces, SlowBodyIsHandedOverAsItComes) {
    HttpTestServer http;
    // Not a text type: the test server would compress a text body and send it all at its end.
    http.server().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
            if (offset >= 2000) {
                sink.done();
                return true;
            }
            if (offset > 0) std::this_thread::sleep_for(std::chrono::milliseconds(400));
            std::string part(1000, offset == 0 ? 'a' : 'b');
            return sink.write(part.data(), part.size());
        });
    });
    http.start();
    auto pieces = load(http.url("/slow"));
    ASSERT_TRUE(pieces->finished);
    EXPECT_EQ(pieces->body, std::string(1000, 'a') + std::string(1000, 'b'));
    ASSERT_EQ(pieces->arrivals.size(), 2u);
    EXPECT_GE(pieces->arrivals[1] - pieces->arrivals[0], std::chrono::milliseconds(300));
}

}  // namespace
}  // namespace tsrtest
