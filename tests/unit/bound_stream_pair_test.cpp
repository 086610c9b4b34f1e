// A body written into a bound stream pair on another thread reaches the server whole and in order,
// whether the writer keeps up with the network (the network thread waits for it briefly) or falls
// well behind it (the transfer is paused until the writer has bytes again).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "HttpTestServer.h"
#include "TestSupport.h"
#include "platform/Dispatch.h"
#include "platform/http/BoundStreamPair.h"
#include "platform/http/UrlConnection.h"

namespace tsrtest {
namespace {

using namespace std::chrono_literals;
using platform::http::BoundStreamPair;
using platform::http::UrlConnection;

struct Outcome : platform::http::UrlConnectionDelegate {
    int status = 0;
    bool finished = false;
    bool failed = false;
    void didReceiveResponse(UrlConnection&, const platform::UrlLoadResponse& r) override { status = r.statusCode; }
    void didReceiveData(UrlConnection&, std::string&&) override {}
    void didSendBodyData(UrlConnection&, int64_t, int64_t) override {}
    void didFinishLoading(UrlConnection&) override { finished = true; }
    void didFailWithError(UrlConnection&, const platform::http::HttpError&) override { failed = true; }
};

TEST(BoundStreamPair, BodyArrivesWholeFromAFastOrASlowWriter) {
    RawCaptureServer raw;
    struct Case {
        const char* name;
        size_t pieces;
        size_t pieceSize;  // not a multiple of the buffer's size
        std::chrono::milliseconds gap;
    };
    const Case cases[] = {
        {"fast writer, larger pieces than the buffer", 40, 100003, 0ms},
        {"slow writer, pieces far apart", 5, 20011, 30ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string body = patternedBytes(c.pieces * c.pieceSize);
        auto pair = std::make_shared<BoundStreamPair>(32768, body.size());
        platform::http::HttpRequest request;
        request.url = raw.url("/up");
        request.method = "POST";
        request.body = pair->inputBody();
        auto outcome = std::make_shared<Outcome>();
        auto connection = UrlConnection::create(request, outcome);
        std::thread writer([&] {
            // Always closed, so a failure here cannot leave the transfer waiting for ever.
            auto& out = pair->output();
            EXPECT_TRUE(out.open());
            for (size_t i = 0; i < c.pieces; ++i) {
                if (i > 0) std::this_thread::sleep_for(c.gap);
                long n = out.write(body.data() + i * c.pieceSize, c.pieceSize);
                EXPECT_EQ(n, static_cast<long>(c.pieceSize));
                if (n < 0) break;
            }
            out.close();
        });
        connection->start();
        platform::runUntilIdle();
        writer.join();
        EXPECT_TRUE(outcome->finished);
        EXPECT_FALSE(outcome->failed);
        EXPECT_EQ(outcome->status, 200);
        EXPECT_TRUE(raw.lastBody() == body) << raw.lastBody().size() << " of " << body.size();
    }
}

}  // namespace
}  // namespace tsrtest
