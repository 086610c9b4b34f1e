// Server-trust modes and client certificates of the HTTP plug-in against HTTPS servers with
// certificates made at run time; the device's anchors hold the test CA only when a case says so.
#include <gtest/gtest.h>

#include "http_fixture.h"

namespace tsrtest {
namespace {

// Runs the plug-in's commands against local HTTPS servers with good, self-signed and expired
// identities and checks the status that comes back. Each test starts its servers through one
// helper, sets a trust or client certificate mode by command, then sends a request, so a mode is
// judged by its effect on a connection. Modes and certificates stay in the plug-in between calls,
// which makes the order of calls inside a test part of what it checks. A refused server shows up
// as status -2, and an accepted one as 200.
class HttpTrustTest : public HttpPluginTest {
protected:
    // An HTTPS server with this identity answering "secure" at /.
    std::unique_ptr<HttpTestServer> serve(const TestIdentity& identity, X509* clientCa = nullptr) {
        // The handlers are registered before start(), so the first request already finds them. The
        // caller must hold the returned pointer for as long as it uses the server's URL.
        auto server = std::make_unique<HttpTestServer>(identity, clientCa);
        server->server().Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("secure", "text/plain"); });
        server->server().Post("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("posted", "text/plain"); });
        server->start();
        return server;
    }
    Json get(const std::string& url) { return call("get", noData(url)).message["status"]; }
};

TEST_F(HttpTrustTest, ModesAgainstServers) {
    const TestPki& pki = TestPki::shared();
    auto good = serve(pki.server);
    auto self = serve(pki.selfSigned);
    auto expired = serve(pki.expired);
    struct Case {
        const char* mode;
        bool caTrusted;
        HttpTestServer* server;
        std::string host;
        int status;
    };
    // The rows hold plain pointers into the unique_ptrs above, which outlive the loop. Rows that
    // differ in one field isolate one cause: the first two differ only in caTrusted and go from -2
    // to 200.
    const Case cases[] = {
        {"default", false, good.get(), "localhost", -2},
        {"default", true, good.get(), "localhost", 200},
        {"default", true, good.get(), "127.0.0.1", 200},
        {"default", true, self.get(), "localhost", -2},
        {"default", true, expired.get(), "localhost", -2},
        {"legacy", true, good.get(), "localhost", 200},
        {"legacy", true, self.get(), "localhost", -2},
        {"nocheck", false, self.get(), "localhost", 200},
        {"nocheck", false, expired.get(), "localhost", 200},
        {"nocheck", false, good.get(), "localhost", 200},
        // The server's own certificate is pinned (beside a file that is not DER, left out); its
        // chain must also be trusted by the device.
        {"pinned", false, good.get(), "localhost", -2},
        {"pinned", true, good.get(), "localhost", 200},
        {"pinned", true, self.get(), "localhost", -2},
    };
    // The anchor folder and the mode are set afresh for each row, because trusted and untrusted
    // rows follow each other. Without that, a nocheck row would run with the anchors of the legacy
    // rows before it.
    for (const Case& c : cases) {
        platform::http::DeviceAnchors::setFolder(c.caTrusted ? anchorsDir.path() : anchorsDir.path() + "/empty");
        if (c.caTrusted) trustTestCa();
        EXPECT_EQ(call("setServerTrustMode", Json::array({c.mode})).status, TSRCommandStatus_OK);
        EXPECT_EQ(get(c.server->url("/", c.host)), c.status) << c.mode << " " << c.server->url("/", c.host);
    }
}

TEST_F(HttpTrustTest, UnknownModeKeepsTheCurrentOne) {
    auto self = serve(TestPki::shared().selfSigned);
    call("setServerTrustMode", Json::array({"nocheck"}));
    EXPECT_EQ(call("setServerTrustMode", Json::array({"sloppy"})).status, TSRCommandStatus_OK);
    // The command answers OK even for an unknown mode, so the status alone shows nothing. The
    // self-signed server does: default mode would give -2, and 200 proves that nocheck is still
    // applied, not just reported.
    EXPECT_EQ(plugin->securityPolicy()->mode(), "nocheck");
    EXPECT_EQ(get(self->url("/", "localhost")), 200);
}

TEST_F(HttpTrustTest, UploadFilesIgnoresNocheck) {
    auto self = serve(TestPki::shared().selfSigned);
    call("setServerTrustMode", Json::array({"nocheck"}));
    std::string path = documents() + "/f.txt";
    // The file has to exist, so that the upload cannot fail for want of something to send.
    writeFile(path, "x");
    Answer a = call("uploadFiles", Json::array({self->url("/", "localhost"), Json::object(), {"file://" + path}, {"f"}, 0, 10,
                                                true, "text", 1}));
    ASSERT_EQ(a.status, TSRCommandStatus_ERROR);
    EXPECT_EQ(a.message["status"], -2);
    // The control: a plain post to the same server under the same mode gets through, so the -2
    // above comes from how uploads treat trust and not from the server.
    Answer posted = call("post", withData(self->url("/", "localhost"), Json::object(), "urlencoded"));
    EXPECT_EQ(posted.message["data"], "posted");
}

TEST_F(HttpTrustTest, ClientCertificateModes) {
    const TestPki& pki = TestPki::shared();
    // The server's own identity must pass first. Otherwise the requests below would fail for that
    // reason, whatever client certificate was set.
    trustTestCa();
    auto server = serve(pki.server, pki.clientCa.certificate.get());
    std::string url = server->url("/", "localhost");
    EXPECT_NE(get(url), 200);  // no certificate to present

    Json p12 = Json::binary(Bytes::container_type(pki.clientPkcs12.begin(), pki.clientPkcs12.end()));
    EXPECT_EQ(call("setClientAuthMode", Json::array({"buffer", nullptr, p12, "secret"})).status, TSRCommandStatus_OK);
    EXPECT_EQ(get(url), 200);

    Answer wrong = call("setClientAuthMode", Json::array({"buffer", nullptr, p12, "wrong"}));
    EXPECT_EQ(wrong.status, TSRCommandStatus_ERROR);
    EXPECT_TRUE(wrong.message.is_null());
    EXPECT_EQ(get(url), 200);  // the previous certificate stays

    // A refused mode must leave the loaded credential in place, just as the wrong password did.
    Answer store = call("setClientAuthMode", Json::array({"systemstore", "alias"}));
    EXPECT_EQ(store.status, TSRCommandStatus_ERROR);
    EXPECT_EQ(store.message, "mode 'systemstore' is not supported on iOS");
    EXPECT_TRUE(plugin->x509Credential());

    EXPECT_EQ(call("setClientAuthMode", Json::array({"none"})).status, TSRCommandStatus_OK);
    EXPECT_FALSE(plugin->x509Credential());
    // The same URL gave 200 a moment ago, so this also shows that nothing of the dropped
    // certificate lives on in later requests.
    EXPECT_NE(get(url), 200);
}

}  // namespace
}  // namespace tsrtest
