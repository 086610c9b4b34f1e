// Uploads against real servers on 127.0.0.1: the exact bytes of multipart and raw bodies, streamed
// and in one piece; parameters, cookie and headers; data-URL and file-system sources; the boundary
// that changes when the body holds it; answers, progress and bad input.
#include <gtest/gtest.h>
#include <unistd.h>

#include "file_transfer_fixture.h"

namespace tsrtest {
namespace {

// Expected bodies are spelled out with this value, so it has to match the plugin's default byte
// for byte. In a body each delimiter is this text with "--" in front, and the last one has "--"
// behind it as well.
const std::string kBoundary = "+++++org.orvane.tessaro.formBoundary";

// Two servers look at uploads from different sides. http parses the form and keeps its parts,
// while raw keeps the request head and body as they came, for tests that compare exact bytes. The
// /form handler fills parsedFiles and contentType under mutex while a test waits for its answer.
class UploadTest : public FileTransferTest {
protected:
    // The base SetUp comes first because documents() and the servers belong to the prepared
    // fixture. f.txt holds three bytes, which is where the "Content-Length: 3" in many
    // expectations comes from.
    void SetUp() override {
        FileTransferTest::SetUp();
        writeFile(documents() + "/f.txt", "xyz");
        auto& s = http.server();
        s.Post("/form", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            // Without this a part left over from an earlier upload could satisfy a later check,
            // since several tests post to /form more than once.
            parsedFiles.clear();
            // Plain parameters land here beside the file, because each is a form-data part with a
            // name. That is why tests can look up both parsedFiles["a"] and parsedFiles["file"].
            for (const auto& [name, file] : req.files) parsedFiles[name] = file.content;
            contentType = req.get_header_value("Content-Type");
            res.set_header("X-Reply", "yes");
            res.set_content("received", "text/plain");
        });
        s.Post("/fail", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content("boom", "text/plain");
        });
        // Both routes are registered before the server starts, so no request can arrive while one
        // is still being added.
        http.start();
    }
    HttpTestServer http;
    RawCaptureServer raw;
    std::mutex mutex;
    std::map<std::string, std::string> parsedFiles;
    std::string contentType;
};

TEST_F(UploadTest, MultipartBodyIsByteExactStreamedOrNot) {
    // The parameter comes before the file, and the number 1 is sent as the text "1". The file part
    // carries its own Content-Length of 3, and the closing delimiter ends with CRLF. Changing the
    // order or a line break in the body writer breaks this comparison.
    const std::string expected = "--" + kBoundary + "\r\n" +
                                 "Content-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
                                 "--" + kBoundary + "\r\n" +
                                 "Content-Disposition: form-data; name=\"file\"; filename=\"f.txt\"\r\n"
                                 "Content-Type: text/plain\r\nContent-Length: 3\r\n\r\nxyz\r\n"
                                 "--" + kBoundary + "--\r\n";
    for (bool chunked : {true, false}) {
        SCOPED_TRACE(chunked ? "chunked" : "in one piece");
        Answer a = call("upload", uploadArgs(documents() + "/f.txt", raw.url("/up"), Json{{"a", 1}}, chunked));
        ASSERT_EQ(a.status, TSRCommandStatus_OK) << a.message.dump();
        EXPECT_EQ(raw.lastBody(), expected);
        // The added CRLF lets a search for a complete header line succeed even when that header is
        // the last one in the head.
        std::string head = raw.lastHead() + "\r\n";
        EXPECT_NE(head.find("Content-Type: multipart/form-data; boundary=" + kBoundary + "\r\n"), std::string::npos);
        EXPECT_NE(head.find("Content-Length: " + std::to_string(expected.size()) + "\r\n"), std::string::npos);
        // Chunked mode still announces the full body length, so the request must not use chunked
        // transfer coding in either round.
        EXPECT_EQ(head.find("Transfer-Encoding"), std::string::npos);
        EXPECT_EQ(a.message["response"], "ok");
        EXPECT_EQ(a.message["responseCode"], 200);
        // A lower bound: the reported count may exceed the body size but must cover all of it.
        EXPECT_GE(a.message["bytesSent"].get<int64_t>(), static_cast<int64_t>(expected.size()));
    }
    // Checked after both rounds: a finished upload must leave neither a registered transfer nor a
    // running background task.
    EXPECT_EQ(plugin->activeTransferCount(), 0u);
    EXPECT_EQ(platform::BackgroundTasks::running(), 0u);
}

TEST_F(UploadTest, ParametersAndHeadersShapeTheBody) {
    // The lists hold fragments rather than whole bodies. Fragments such as name="n", a blank line
    // and 5 tie a value to its part, so a value in the wrong part does not match.
    struct Case {
        const char* name;
        Json params;
        Json headers;
        std::vector<std::string> inBody;
        std::vector<std::string> notInBody;
        std::vector<std::string> inHead;
    };
    // A null Json for params or headers means none are given. In the first case true becomes "1",
    // 1.5 stays "1.5", and x and o get no part at all. In the last case the array a, 2, an object,
    // b becomes "a,2,b": the object is dropped without leaving an empty place between commas.
    const std::vector<Case> cases = {
        {"numbers and booleans as text; null and objects left out",
         Json::parse(R"({"n": 5, "b": true, "x": null, "o": {}, "f": 1.5})"), nullptr,
         {"name=\"n\"\r\n\r\n5\r\n", "name=\"b\"\r\n\r\n1\r\n", "name=\"f\"\r\n\r\n1.5\r\n"},
         {"name=\"x\"", "name=\"o\""},
         {}},
        {"cookie parameter is a header, not a part", Json{{"__cookie", "k=v"}, {"p", "q"}}, nullptr,
         {"name=\"p\"\r\n\r\nq\r\n"}, {"__cookie", "k=v"}, {"Cookie: k=v\r\n"}},
        {"a Content-Type header sends the file alone", Json{{"__cookie", "k=v"}, {"p", "q"}},
         Json{{"Content-Type", "text/plain"}}, {}, {"name=", "--" + kBoundary}, {"Content-Type: text/plain\r\n",
          "Content-Length: 3\r\n", "Cookie: k=v\r\n"}},
        {"header values: arrays joined, numbers as text, null as null", nullptr,
         Json{{"X-List", {"a", 2, {{"skip", 1}}, "b"}}, {"X-Null", nullptr}}, {}, {}, {"X-List: a,2,b\r\n",
          "X-Null: null\r\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answer a = call("upload", uploadArgs(documents() + "/f.txt", raw.url("/up"), c.params, true, c.headers));
        ASSERT_EQ(a.status, TSRCommandStatus_OK) << a.message.dump();
        std::string body = raw.lastBody(), head = raw.lastHead() + "\r\n";
        // With a Content-Type header there is no multipart framing, so the body must equal the
        // three file bytes. The parameter p is then not sent, but the cookie still reaches the
        // head.
        if (c.headers.is_object() && c.headers.contains("Content-Type")) {
            EXPECT_EQ(body, "xyz");
        }
        for (const auto& s : c.inBody) EXPECT_NE(body.find(s), std::string::npos) << s;
        for (const auto& s : c.notInBody) EXPECT_EQ(body.find(s), std::string::npos) << s;
        for (const auto& s : c.inHead) EXPECT_NE(head.find(s), std::string::npos) << s << "\n" << head;
    }
}

TEST_F(UploadTest, SourcesAndTheirFileParts) {
    writeFile(documents() + "/sub/g.bin", "abc");
    struct Case {
        std::string source;
        std::string filePart;  // what follows the part's headers
        std::string lengthLine;
    };
    const std::vector<Case> cases = {
        {"data:text/plain;base64,eHl6", "xyz", "Content-Length: 3"},
        {"data:text/plain;base64,eH\nl6", "xyz", "Content-Length: 3"},  // characters outside the alphabet ignored
        {"data:;base64,", "", "Content-Length: 0"},
        {"tsrfile://localhost/persistent/sub/g.bin", "abc", "Content-Length: 3"},
        {"file://" + documents() + "/sub/g.bin", "abc", "Content-Length: 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        Answer a = call("upload", uploadArgs(c.source, raw.url("/up")));
        ASSERT_EQ(a.status, TSRCommandStatus_OK) << a.message.dump();
        std::string body = raw.lastBody();
        // The searched text runs from the part's length line to the closing delimiter. A match
        // therefore proves the length, the exact content and that the file is the last part.
        EXPECT_NE(body.find(c.lengthLine + "\r\n\r\n" + c.filePart + "\r\n--" + kBoundary + "--\r\n"),
                  std::string::npos)
            << body;
    }
}

TEST_F(UploadTest, NamesCannotEndTheirHeader) {
    // The last three arguments are the file's field name, its file name and its MIME type. Each
    // carries characters that would end a quoted value or a header line if written as they are.
    Answer a = call("upload", uploadArgs(documents() + "/f.txt", raw.url("/up"), Json{{"k\"\r\nX: 1", "v"}}, true,
                                         nullptr, "fi\"le", "a\"b\r\nc.txt", "text/plain\r\nX-Evil: 1"));
    ASSERT_EQ(a.status, TSRCommandStatus_OK);
    std::string body = raw.lastBody();
    // A quote becomes %22, CR becomes %0D and LF becomes %0A, while the colon and the space stay.
    // The rest of the key therefore remains inside the quoted name instead of starting a header
    // line of its own.
    EXPECT_NE(body.find("name=\"k%22%0D%0AX: 1\"\r\n"), std::string::npos) << body;
    EXPECT_NE(body.find("name=\"fi%22le\"; filename=\"a%22b%0D%0Ac.txt\"\r\n"), std::string::npos) << body;
    EXPECT_NE(body.find("Content-Type: text/plain%0D%0AX-Evil: 1\r\n"), std::string::npos) << body;
}

TEST_F(UploadTest, ABodyHoldingTheBoundaryGetsAnotherOneAndArrivesWhole) {
    // This is a complete delimiter line followed by the header of a part named "evil". If the body
    // were framed with the fixed boundary, a parser would cut the content here and report that
    // extra part.
    const std::string forged = "before\r\n--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"evil\"\r\n\r\nx";
    writeFile(documents() + "/forged.bin", forged);
    struct Case {
        const char* name;
        std::string source;
        Json params;
    };
    const std::vector<Case> cases = {
        {"in the file", documents() + "/forged.bin", Json{{"a", "1"}}},
        {"in a parameter", documents() + "/f.txt", Json{{"a", forged}}},
        // Found although it spans two of the pieces the file is searched in.
        {"in a large file, across a piece", documents() + "/forged-late.bin", Json{{"a", "1"}}},
    };
    // The filler is 262137 bytes and "before" adds 6, so the CR ahead of the forged delimiter is
    // the last byte of the first 256 KiB and the LF opens the next. The case list holds just the
    // path, so writing the file here, before the loop, is early enough.
    writeFile(documents() + "/forged-late.bin", std::string(256 * 1024 - 7, 'a') + forged);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool chunked : {true, false}) {
            Answer a = call("upload", uploadArgs(c.source, http.url("/form"), c.params, chunked));
            ASSERT_EQ(a.status, TSRCommandStatus_OK) << a.message.dump();
            // Taken after call() has returned and released at the end of each round. Holding it
            // during the next call would block the /form handler, and that upload could not
            // finish.
            std::lock_guard lock(mutex);
            EXPECT_EQ(contentType.find("boundary=" + kBoundary + "\r"), std::string::npos);
            // The whole value is compared, so a header that merely begins with the fixed boundary
            // still counts as changed.
            EXPECT_NE(contentType, "multipart/form-data; boundary=" + kBoundary);
            EXPECT_EQ(parsedFiles.count("evil"), 0u);
            // The source doubles as the path to read back, so the cases in this table must be
            // plain paths and not URLs.
            EXPECT_EQ(parsedFiles["file"], readFile(c.source));
            EXPECT_EQ(parsedFiles["a"], c.params["a"].get<std::string>());
        }
    }
    // Without it in the body the fixed boundary stays.
    call("upload", uploadArgs(documents() + "/f.txt", http.url("/form"), Json{{"a", "1"}}));
    std::lock_guard lock(mutex);
    EXPECT_EQ(contentType, "multipart/form-data; boundary=" + kBoundary);
    EXPECT_EQ(parsedFiles["file"], "xyz");
}

TEST_F(UploadTest, LargeFilesAreReadFromDiskWhileSentAndArriveWhole) {
    // Larger than every buffer between the disk and the socket, and not a multiple of any.
    const std::string large = patternedBytes(3 * 1024 * 1024 + 17);
    writeFile(documents() + "/large.bin", large);
    for (const std::string& source : {documents() + "/large.bin", std::string("tsrfile://localhost/persistent/large.bin")}) {
        for (bool chunked : {true, false}) {
            SCOPED_TRACE(source + (chunked ? " chunked" : " in one piece"));
            Answer a = call("upload", uploadArgs(source, http.url("/form"), Json{{"a", "1"}}, chunked));
            ASSERT_EQ(a.status, TSRCommandStatus_OK) << a.message.dump();
            {
                std::lock_guard lock(mutex);
                EXPECT_EQ(contentType, "multipart/form-data; boundary=" + kBoundary);
                // Compared inside EXPECT_TRUE so that a failure prints the received size instead
                // of megabytes of content.
                EXPECT_TRUE(parsedFiles["file"] == large) << parsedFiles["file"].size();
                EXPECT_EQ(parsedFiles["a"], "1");
            }
            // The Content-Type header turns off the multipart framing, so the captured body has to
            // be the file itself, in both modes and for both kinds of source.
            Answer rawBody = call("upload", uploadArgs(source, raw.url("/raw"), nullptr, chunked,
                                                       Json{{"Content-Type", "application/octet-stream"}}));
            ASSERT_EQ(rawBody.status, TSRCommandStatus_OK) << rawBody.message.dump();
            EXPECT_TRUE(raw.lastBody() == large) << raw.lastBody().size();
        }
    }
    EXPECT_TRUE(log.contains("fileData length: " + std::to_string(large.size())));
}

TEST_F(UploadTest, AFileThatShrinksWhileSentFailsTheUploadInsteadOfSendingLess) {
    writeFile(documents() + "/shrinks.bin", patternedBytes(16 * 1024 * 1024));
    for (bool chunked : {true, false}) {
        SCOPED_TRACE(chunked ? "chunked" : "in one piece");
        // Written again in each round because the previous round cut the file down to 1000 bytes.
        writeFile(documents() + "/shrinks.bin", patternedBytes(16 * 1024 * 1024));
        // start() is used instead of call() because the file has to change between the start of
        // the upload and the work done in runUntilIdle().
        std::string id = start("upload", uploadArgs(documents() + "/shrinks.bin", http.url("/form"), nullptr, chunked));
        // Measured when the upload started; most of it is still to be read.
        ASSERT_EQ(::truncate((documents() + "/shrinks.bin").c_str(), 1000), 0);
        platform::runUntilIdle();
        Answer a = answerFor(id);
        // The length was already fixed from the full file, so with the remaining bytes gone the
        // upload must end as an error with code 3 and not as a short success.
        EXPECT_EQ(a.status, TSRCommandStatus_ERROR);
        EXPECT_EQ(a.message["code"], 3) << a.message.dump();
    }
    EXPECT_TRUE(log.contains("FileTransfer: Could not read " + documents() + "/shrinks.bin"));
    // A normal upload afterwards shows that the failed ones left nothing behind that blocks the
    // plugin.
    EXPECT_EQ(call("upload", uploadArgs(documents() + "/f.txt", raw.url("/up"))).status, TSRCommandStatus_OK);
    EXPECT_EQ(plugin->activeTransferCount(), 0u);
}

TEST_F(UploadTest, AnswersProgressAndServerErrors) {
    std::string big(300000, 'q');
    writeFile(documents() + "/big.bin", big);
    // Started by id so that the progress messages can be collected separately from the final
    // answer.
    std::string id = start("upload", uploadArgs(documents() + "/big.bin", http.url("/form")));
    platform::runUntilIdle();
    auto progress = progressOf(id);
    ASSERT_FALSE(progress.empty());
    int64_t last = 0;
    for (const auto& p : progress) {
        EXPECT_EQ(p.status, TSRCommandStatus_OK);
        EXPECT_EQ(p.message["lengthComputable"], true);
        // Equal values in a row are allowed, but the count may not go back.
        EXPECT_GE(p.message["loaded"].get<int64_t>(), last);
        last = p.message["loaded"].get<int64_t>();
    }
    // The last report has to reach the total, or a progress bar fed by it would stop short of the
    // end.
    EXPECT_EQ(progress.back().message["loaded"], progress.back().message["total"]);
    Answer done = answerFor(id);
    ASSERT_EQ(done.status, TSRCommandStatus_OK);
    EXPECT_EQ(done.message["response"], "received");
    EXPECT_EQ(done.message["headers"]["X-Reply"], "yes");
    EXPECT_EQ(parsedFiles["file"], big);

    Answer failed = call("upload", uploadArgs(documents() + "/f.txt", http.url("/fail")));
    EXPECT_EQ(failed.status, TSRCommandStatus_ERROR);
    // Compared as a whole object, so an extra or missing key fails too. A status of 500 turns into
    // code 3, with the server's status and body passed on.
    EXPECT_EQ(failed.message, (Json{{"code", 3}, {"source", documents() + "/f.txt"}, {"target", http.url("/fail")},
                                    {"http_status", 500}, {"body", "boom"}}));
    EXPECT_TRUE(log.contains("File Transfer Finished with response code 500"));
}

TEST_F(UploadTest, BadInputAnswersAtOnceAndLaterUploadsWork) {
    struct Case {
        std::string source;
        std::string server;
        Json expected;
    };
    // A server that would accept the upload, so the errors of the cases using it come from the
    // source.
    const std::string ok = raw.url("/up");
    // These answers have just code, source and target, without http_status or body, because no
    // request was made. A data URL without a comma gives code 2, as does an unusable server
    // address. Base64 of three characters, which is no full group of four, gives code 1, the same
    // as a missing file.
    const std::vector<Case> cases = {
        {documents() + "/nothing.txt", ok, {{"code", 1}, {"source", documents() + "/nothing.txt"}, {"target", ok}}},
        {"data:text/plain;base64", ok, {{"code", 2}, {"source", "data:text/plain;base64"}, {"target", ok}}},
        {"data:;base64,abc", ok, {{"code", 1}, {"source", "data:;base64,abc"}, {"target", ok}}},
        {"tsrfile://localhost/persistent/nothing", ok,
         {{"code", 1}, {"source", "tsrfile://localhost/persistent/nothing"}, {"target", ok}}},
        {documents() + "/f.txt", "not a url", {{"code", 2}, {"source", documents() + "/f.txt"}, {"target", "not a url"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source + " -> " + c.server);
        Answer a = call("upload", uploadArgs(c.source, c.server));
        EXPECT_EQ(a.status, TSRCommandStatus_ERROR);
        EXPECT_EQ(a.message, c.expected);
    }
    EXPECT_TRUE(log.contains("Error opening file " + documents() + "/nothing.txt: "));
    EXPECT_TRUE(log.hasLine("File Transfer Error: Invalid server URL not a url"));
    // A server that is not there: the full form with no response.
    Answer refused = call("upload", uploadArgs(documents() + "/f.txt", "http://127.0.0.1:1/up"));
    EXPECT_EQ(refused.message, (Json{{"code", 3}, {"source", documents() + "/f.txt"}, {"target", "http://127.0.0.1:1/up"},
                                     {"http_status", 0}, {"body", ""}}));
    // After all the failures a good upload must still pass, and no transfer may stay registered.
    EXPECT_EQ(call("upload", uploadArgs(documents() + "/f.txt", ok)).status, TSRCommandStatus_OK);
    EXPECT_EQ(plugin->activeTransferCount(), 0u);
}

TEST_F(UploadTest, EmptyRawChunkedBodyIsLoggedAndSendsNothing) {
    writeFile(documents() + "/empty.txt", "");
    // The logged case needs all three conditions together: an empty file, chunked mode, and a
    // Content-Type header that turns multipart off.
    Answer a = call("upload", uploadArgs(documents() + "/empty.txt", raw.url("/up"), nullptr, true,
                                         Json{{"Content-Type", "text/plain"}}));
    // The log line is a notice and not a failure: the caller still gets an OK answer.
    EXPECT_EQ(a.status, TSRCommandStatus_OK) << a.message.dump();
    EXPECT_EQ(raw.lastBody(), "");
    EXPECT_TRUE(log.hasLine("Uploading of an empty file is not supported for chunkedMode=true and multipart=false"));
}

}  // namespace
}  // namespace tsrtest
