// The HTTP plug-in against real servers on 127.0.0.1: responses and errors, abort, redirects,
// downloads and uploads, the bytes each encoding puts on the wire, response decoding, and bad input.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "http_fixture.h"
#include "platform/AppSandbox.h"
#include "platform/Base64.h"

namespace tsrtest {
namespace {

// Plug-in actions run end to end against local servers, and the tests check either the answer
// handed back to the page or the bytes that were sent. HttpRequestTest uses a server with canned
// routes, so a test picks a route and inspects the answer. HttpWireTest uses a server that keeps
// the requests it received, so a test inspects the last head and body before making another call.
// Most tests use call(), which returns once the main loop is idle; the abort test uses start()
// because its commands must overlap.
class HttpRequestTest : public HttpPluginTest {
protected:
    void SetUp() override {
        HttpPluginTest::SetUp();
        auto& s = http.server();
        s.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "session=1");
            res.set_header("X-Mixed-Case", "v");
            res.set_content("hello", "text/plain");
        });
        s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("nope", "text/plain");
        });
        // The Location sent is relative, so following it also needs the client to resolve it
        // against the request's address.
        s.Get("/redirect", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello"); });
        s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            // The delay of 2.5 seconds lies between the 1 second limit of the timeout test and the
            // 10 seconds the abort test allows, so one route serves both.
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            res.set_content("late", "text/plain");
        });
        s.Get("/sjis", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("abc", "text/plain; charset=Shift_JIS");
        });
        s.Get("/bogus", [](const httplib::Request&, httplib::Response& res) {
            // The lone byte 0xE9 is an accented e in Windows-1252 but is not valid UTF-8, so
            // decoding this body as UTF-8 has to fail.
            res.set_content("caf\xe9", "text/plain; charset=x-no-such-charset");
        });
        s.Get("/bytes", [](const httplib::Request&, httplib::Response& res) {
            // The explicit length is needed because the body starts with a zero byte; as a plain C
            // string it would be empty.
            res.set_content(std::string("\0\1\2", 3), "application/octet-stream");
        });
        s.Get("/file", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(100000, 'z'), "application/octet-stream");
        });
        http.start();
    }
    // A member of the derived class is still alive during the base TearDown, so requests finishing
    // there have a server, and it is destroyed before the base members.
    HttpTestServer http;
};

TEST_F(HttpRequestTest, GetAnswersWithUrlStatusLowerCasedHeadersAndText) {
    Answer a = call("get", noData(http.url("/hello")));
    ASSERT_EQ(a.status, TSRCommandStatus_OK);
    EXPECT_EQ(a.message["status"], 200);
    EXPECT_EQ(a.message["url"], http.url("/hello"));
    EXPECT_EQ(a.message["data"], "hello");
    EXPECT_EQ(a.message["headers"]["set-cookie"], "session=1");
    EXPECT_EQ(a.message["headers"]["x-mixed-case"], "v");
    // Checks that the header was renamed to lower case and not merely added a second time under a
    // new key.
    EXPECT_FALSE(a.message["headers"].contains("Set-Cookie"));
    // The indicator was shown while the request ran, and hidden after.
    std::vector<Json> activity;
    for (const auto& e : events)
        if (e["event"] == "networkActivity") activity.push_back(e["visible"]);
    // Comparing the whole list also catches a repeated show or hide, not just a missing one.
    EXPECT_EQ(activity, (std::vector<Json>{true, false}));
    EXPECT_EQ(plugin->runningRequests(), 0u);
}

TEST_F(HttpRequestTest, StatusOutsideSuccessIsAnErrorWithTheBody) {
    Answer a = call("get", noData(http.url("/missing")));
    ASSERT_EQ(a.status, TSRCommandStatus_ERROR);
    EXPECT_EQ(a.message["status"], 404);
    // Outside the success range the body travels under "error", where a successful answer has
    // "data".
    EXPECT_EQ(a.message["error"], "nope");
    EXPECT_EQ(a.message["url"], http.url("/missing"));
    EXPECT_TRUE(a.message["headers"].contains("content-type"));
}

TEST_F(HttpRequestTest, TransportErrorsMapToTheirStatus) {
    struct Case {
        std::string url;
        int status;
    };
    // A host name the resolver refuses without asking any server (a label over 63 characters),
    // a scheme the client does not speak, a port nothing listens on.
    const std::string unknownHost = "http://" + std::string(64, 'a') + ".invalid/";
    // The URL is taken while the server is up and the server is stopped afterwards, so the address
    // names a port that was really in use and now refuses connections.
    HttpTestServer closed;
    closed.start();
    std::string refused = closed.url("/");
    closed.server().stop();
    for (const Case& c : {Case{unknownHost, -3}, Case{"ftp://127.0.0.1/x", -5}, Case{refused, -1}}) {
        Answer a = call("get", noData(c.url));
        ASSERT_EQ(a.status, TSRCommandStatus_ERROR) << c.url;
        EXPECT_EQ(a.message["status"], c.status) << c.url;
        EXPECT_TRUE(a.message["error"].is_string()) << c.url;
        // No response ever arrived, so the answer must leave out the keys that describe one; a
        // 404, by contrast, carries both.
        EXPECT_FALSE(a.message.contains("url")) << c.url;
        EXPECT_FALSE(a.message.contains("headers")) << c.url;
    }
}

TEST_F(HttpRequestTest, TimeoutIsMinusFour) {
    Answer a = call("get", noData(http.url("/slow"), Json::object(), true, "text", 1));
    EXPECT_EQ(a.message["status"], -4);
}

TEST_F(HttpRequestTest, AbortEndsTheRunningRequest) {
    // call() would drain the loop until the request had ended, leaving nothing to abort. The 7 is
    // the request id that abort looks up, while id is the callback id under which the answer is
    // found.
    std::string id = start("get", noData(http.url("/slow"), Json::object(), true, "text", 10, 7));
    // Both aborts run before the request could end.
    std::string unknownId = start("abort", Json::array({99}));
    std::string abortId = start("abort", Json::array({7}));
    platform::runUntilIdle();
    // An id that matches no request is reported as not aborted, and it must not disturb request 7.
    EXPECT_EQ(answerFor(unknownId).message, (Json{{"aborted", false}}));
    EXPECT_EQ(answerFor(abortId).message, (Json{{"aborted", true}}));
    Answer a = answerFor(id);
    ASSERT_EQ(a.status, TSRCommandStatus_ERROR);
    // Comparing the whole object also shows that an aborted request reports neither a URL nor
    // headers.
    EXPECT_EQ(a.message, (Json{{"status", -8}, {"error", "Request was aborted"}}));
}

TEST_F(HttpRequestTest, HeadHasNoData) {
    // The server answers HEAD through its GET route, so the same handler runs but no body is sent.
    // The key must then be absent, not an empty string.
    Answer a = call("head", noData(http.url("/hello")));
    ASSERT_EQ(a.status, TSRCommandStatus_OK);
    EXPECT_EQ(a.message["status"], 200);
    EXPECT_FALSE(a.message.contains("data"));
}

TEST_F(HttpRequestTest, RedirectsFollowedOrReported) {
    Answer followed = call("get", noData(http.url("/redirect"), Json::object(), true));
    ASSERT_EQ(followed.status, TSRCommandStatus_OK);
    // The answer names the address reached after the redirect, not the one asked for.
    EXPECT_EQ(followed.message["url"], http.url("/hello"));
    EXPECT_EQ(followed.message["data"], "hello");
    // With following switched off the 302 is itself the final response, and being outside the
    // success range it comes back as an error with the Location header untouched.
    Answer stopped = call("get", noData(http.url("/redirect"), Json::object(), false));
    ASSERT_EQ(stopped.status, TSRCommandStatus_ERROR);
    EXPECT_EQ(stopped.message["status"], 302);
    EXPECT_EQ(stopped.message["headers"]["location"], "/hello");
}

TEST_F(HttpRequestTest, ResponseTypesDecodeTheBody) {
    struct Case {
        std::string path, type;
        int status;
        Json field;
    };
    // The Shift_JIS body is plain "abc", so that failure comes from the charset name and not from
    // the bytes. Bytes 00 01 02 come back as base64: the 24 bits split into 0, 0, 4 and 2, which
    // spell "AAEC". The "json" type hands back the text unparsed, since "hello" is not valid JSON
    // and still succeeds.
    const Case cases[] = {
        // A charset outside the six decodes nothing.
        {"/sjis", "text", TSRCommandStatus_ERROR, "Could not decode response data due to invalid or unknown charset encoding"},
        // An unknown charset name: the list is tried in order; Windows-1252 fits.
        {"/bogus", "text", TSRCommandStatus_OK, "caf\xc3\xa9"},
        {"/bytes", "arraybuffer", TSRCommandStatus_OK, "AAEC"},
        {"/hello", "json", TSRCommandStatus_OK, "hello"},
    };
    for (const Case& c : cases) {
        Answer a = call("get", noData(http.url(c.path), Json::object(), true, c.type));
        EXPECT_EQ(a.status, c.status) << c.path;
        EXPECT_EQ(a.message[c.status == TSRCommandStatus_OK ? "data" : "error"], c.field) << c.path;
        // A body that cannot be decoded still reports the server's 200; only the command status
        // tells that the call failed.
        EXPECT_EQ(a.message["status"], 200) << c.path;
    }
}

TEST_F(HttpRequestTest, DownloadCreatesMissingFoldersAndAnswersWithTheEntry) {
    // Neither "a" nor "a/b" exists yet, so the download has to create two levels of folders.
    std::string target = documents() + "/a/b/c.bin";
    Answer a = call("downloadFile", Json::array({http.url("/file"), Json::object(), "file://" + target, 0, 10, true, 3}));
    ASSERT_EQ(a.status, TSRCommandStatus_OK) << a.message.dump();
    EXPECT_EQ(a.message["status"], 200);
    EXPECT_FALSE(a.message.contains("data"));
    EXPECT_EQ(a.message["file"]["name"], "c.bin");
    EXPECT_EQ(a.message["file"]["isFile"], true);
    EXPECT_EQ(readFile(target), std::string(100000, 'z'));
    Answer missing = call("downloadFile", Json::array({http.url("/missing"), Json::object(), documents() + "/x.bin", 0, 10, true, 4}));
    EXPECT_EQ(missing.message["status"], 404);
    // Unlike get, a failed download answers with a fixed text, and the server's "nope" is not
    // passed on.
    EXPECT_EQ(missing.message["error"], "There was an error downloading the file");
    EXPECT_FALSE(std::filesystem::exists(documents() + "/x.bin"));
}

TEST_F(HttpRequestTest, BadInputGetsAnErrorResultAndLaterRequestsWork) {
    // The first URL cannot be parsed, and the second request has a header value that is a number
    // instead of a string. Both end with status -1.
    const Json cases[] = {
        noData("not a url"),
        noData(http.url("/hello"), Json{{"X-Number", 5}}),
    };
    for (const Json& args : cases) {
        Answer a = call("get", args);
        ASSERT_EQ(a.status, TSRCommandStatus_ERROR) << args.dump();
        EXPECT_EQ(a.message["status"], -1) << args.dump();
    }
    // The four arrays run in parallel, one entry per part. "%%%" is not base64, so the body cannot
    // be built and the answer is -1 as well.
    Answer badBase64 = call("post", withData(http.url("/hello"),
                                             {{"buffers", {"%%%"}}, {"names", {"a"}}, {"fileNames", {nullptr}}, {"types", {nullptr}}},
                                             "multipart"));
    EXPECT_EQ(badBase64.message["status"], -1);
    Answer damaged = call("setClientAuthMode", Json::array({"buffer", nullptr, Json::binary({1, 2, 3}), "x"}));
    EXPECT_EQ(damaged.status, TSRCommandStatus_ERROR);
    // This action makes no request, so its failure carries no object with a status, just null.
    EXPECT_TRUE(damaged.message.is_null());
    // A good request after all the failures, together with the zero count below, shows that the
    // failing paths left nothing registered or blocked.
    EXPECT_EQ(call("get", noData(http.url("/hello"))).message["data"], "hello");
    EXPECT_EQ(plugin->runningRequests(), 0u);
}

// ---- the bytes on the wire ----

class HttpWireTest : public HttpPluginTest {
protected:
    RawCaptureServer raw;
    std::string headerOf(const std::string& name) const {
        std::string head = raw.lastHead();
        std::string lower = head;
        // tolower is undefined for negative values other than EOF, so a byte above 127 has to pass
        // through unsigned char first.
        for (auto& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        size_t at = lower.find("\r\n" + name + ":");
        if (at == std::string::npos) return "<none>";
        size_t start = head.find_first_not_of(' ', at + name.size() + 3);
        return head.substr(start, head.find("\r\n", start) - start);
    }
};

TEST_F(HttpWireTest, BodiesOfEachEncoding) {
    struct Case {
        const char* encoding;
        Json data;
        std::string body, contentType;
    };
    // In the first row "b" is given before "a", yet the keys go out sorted; an array repeats "a[]"
    // and a nested object becomes "c[d]", with brackets percent-encoded and the space as %20. In
    // the second row a null value leaves the bare key without "=", and "/" and "?" stay unescaped.
    // The "utf8" row sends just the value of "text". The "raw" body starts with a zero byte, hence
    // its explicit length.
    const Case cases[] = {
        {"urlencoded", {{"b", 2}, {"a", {1, 2}}, {"c", {{"d", "x y"}}}}, "a%5B%5D=1&a%5B%5D=2&b=2&c%5Bd%5D=x%20y",
         "application/x-www-form-urlencoded"},
        {"default", {{"v", "&=+#/?"}, {"n", nullptr}}, "n&v=%26%3D%2B%23/?", "application/x-www-form-urlencoded"},
        {"json", {{"a", 1}, {"b", {true, "x"}}}, "{\"a\":1,\"b\":[true,\"x\"]}", "application/json"},
        {"utf8", {{"text", "h\xc3\xa9llo"}}, "h\xc3\xa9llo", "text/plain; charset=utf-8"},
        {"raw", Json::binary({0, 255, 7}), std::string("\0\xff\x07", 3), "application/octet-stream"},
    };
    for (const Case& c : cases) {
        Answer a = call("post", withData(raw.url("/p"), c.data, c.encoding));
        ASSERT_EQ(a.status, TSRCommandStatus_OK) << c.encoding;
        EXPECT_EQ(raw.lastBody(), c.body) << c.encoding;
        EXPECT_EQ(headerOf("content-type"), c.contentType) << c.encoding;
    }
    // A Content-Type of the page's stays as given.
    call("post", withData(raw.url("/p"), {{"text", "x"}}, "utf8", {{"Content-Type", "text/x-mine"}}));
    EXPECT_EQ(headerOf("content-type"), "text/x-mine");
}

TEST_F(HttpWireTest, RequestsWithoutDataAndDefaultHeaders) {
    call("options", noData(raw.url("/o")));
    // OPTIONS gets the form content type even with an empty body, whereas the GET below gets none.
    EXPECT_EQ(headerOf("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(raw.lastBody(), "");
    call("get", noData(raw.url("/g?keep=1")));
    // Cutting at the first line break leaves the request line, which shows that the query string
    // reaches the server unchanged.
    EXPECT_EQ(raw.lastHead().substr(0, raw.lastHead().find("\r\n")), "GET /g?keep=1 HTTP/1.1");
    EXPECT_EQ(headerOf("content-type"), "<none>");
    EXPECT_EQ(headerOf("accept-language"), "en-US;q=1");
    EXPECT_EQ(headerOf("cookie"), "<none>");
    // Just the device part of the value is compared, so the test does not depend on what surrounds
    // it.
    EXPECT_NE(headerOf("user-agent").find("(iPhone; iOS 17.0; Scale/3.00)"), std::string::npos) << headerOf("user-agent");
}

TEST_F(HttpWireTest, MultipartLayoutAndEscapedNames) {
    // The second part's name holds a quote and a line break; written as they are, they would end
    // the quoted name and start a header line of their own. They must go out as %22, %0D and %0A.
    // The first part has null for file name and type, so it gets neither a filename nor a
    // Content-Type line.
    Json data = {{"buffers", {platform::base64Encode({'1'}), platform::base64Encode({'h', 'i'})}},
                 {"names", {"a", "f\"x\r\nContent-Type: evil"}},
                 {"fileNames", {nullptr, "x\".txt"}},
                 {"types", {nullptr, "text/plain"}}};
    Answer a = call("post", withData(raw.url("/m"), data, "multipart"));
    ASSERT_EQ(a.status, TSRCommandStatus_OK);
    std::string type = headerOf("content-type");
    ASSERT_EQ(type.rfind("multipart/form-data; boundary=Boundary+", 0), 0u) << type;
    // The boundary is read back from the header, because the expected body can only be assembled
    // once it is known.
    std::string b = type.substr(type.find('=') + 1);
    // The prefix "Boundary+" has 9 characters and 16 more follow it.
    EXPECT_EQ(b.size(), 9u + 16u);
    std::string expected = "--" + b + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--" + b +
                           "\r\nContent-Disposition: form-data; name=\"f%22x%0D%0AContent-Type: evil\"; filename=\"x%22.txt\"\r\n"
                           "Content-Type: text/plain\r\n\r\nhi\r\n--" + b + "--\r\n";
    EXPECT_EQ(raw.lastBody(), expected);
    // The announced length must count the closing boundary and its final line break too, or the
    // receiver would cut the body short or wait for more.
    EXPECT_EQ(headerOf("content-length"), std::to_string(expected.size()));
}

TEST_F(HttpWireTest, UploadFilesStreamsFilesAndRefusesMissingOnes) {
    std::string path = documents() + "/up.txt";
    writeFile(path, "file body");
    Answer a = call("uploadFiles", Json::array({raw.url("/u"), Json::object(), {"file://" + path}, {"doc"}, 0, 10, true, "text", 5}));
    ASSERT_EQ(a.status, TSRCommandStatus_OK);
    EXPECT_EQ(a.message["data"], "ok");
    std::string body = raw.lastBody();
    // The file name is the last part of the path and the type fits the .txt extension. The search
    // stops at the dashes of the next boundary, so the boundary's own text does not matter.
    EXPECT_NE(body.find("name=\"doc\"; filename=\"up.txt\"\r\nContent-Type: text/plain\r\n\r\nfile body\r\n--"), std::string::npos)
        << body;
    size_t before = raw.requests().size();
    Answer missing = call("uploadFiles", Json::array({raw.url("/u"), Json::object(), {"file://" + documents() + "/none.txt"},
                                                      {"doc"}, 0, 10, true, "text", 6}));
    EXPECT_EQ(missing.message, (Json{{"status", 500}, {"error", "Could not add file to post body."}}));
    // An unchanged request count shows that the upload was refused before anything was sent; the
    // 500 above therefore comes from the plug-in and not from the server.
    EXPECT_EQ(raw.requests().size(), before);
    // Each show adds one and each hide takes one away, so zero means the indicator is balanced
    // over both calls, the refused one included.
    int visible = 0;
    for (const auto& e : events)
        if (e["event"] == "networkActivity") visible += e["visible"].get<bool>() ? 1 : -1;
    EXPECT_EQ(visible, 0);
}

// The app sandbox: a download target or an upload source outside the container is refused before
// anything goes over the wire, and the outside file is neither written nor sent.
TEST_F(HttpWireTest, DownloadTargetsAndUploadSourcesOutsideTheContainerAreRefused) {
    // The sandbox logs once per feature, so an earlier refusal in the same process would otherwise
    // swallow the line counted below.
    platform::AppSandbox::resetLoggedFeatures();
    TempDir outside;
    outside.write("id_rsa", "private key bytes");
    const std::string target = outside.path() + "/planted.bin";
    Answer download = call("downloadFile", Json::array({raw.url("/f"), Json::object(), "file://" + target, 0, 10, true, 7}));
    EXPECT_EQ(download.message, (Json{{"status", 500}, {"error", "Could not write the data to the given filePath."}}));
    EXPECT_FALSE(std::filesystem::exists(target));
    Answer upload = call("uploadFiles", Json::array({raw.url("/u"), Json::object(), {"file://" + outside.path() + "/id_rsa"},
                                                     {"doc"}, 0, 10, true, "text", 8}));
    EXPECT_EQ(upload.message, (Json{{"status", 500}, {"error", "Could not add file to post body."}}));
    EXPECT_TRUE(raw.requests().empty());
    // The download is refused first and uses up the feature's single log line, so the later upload
    // refusal adds none. Swapping the two calls would change both counts.
    EXPECT_EQ(log.count("App sandbox: the HTTP plug-in may not write"), 1u);
    EXPECT_EQ(log.count("App sandbox: the HTTP plug-in may not read"), 0u);  // logged once per feature
}

}  // namespace
}  // namespace tsrtest
