// The HTTP plug-in from a real page in the window: the page GETs a text from a local server and
// POSTs a multipart form with a file part through the plug-in, and the server sees the form.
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

using e2e::loggedValue;
using e2e::reported;

// The feature name "Http" is the service name that http() in the page hands to tessaro.exec, so
// the two strings have to stay equal.
const char* kHttpFeature = R"(<feature name="Http"><param name="ios-package" value="TessaroHttpPlugin" /></feature>
<feature name="File"><param name="ios-package" value="TSRFile" /></feature>)";

// Each report() logs one line, "NAME: JSON" or "NAME failed: JSON", and the test waits for that
// line. The arrays in form() run in parallel: index 0 is the plain field "who", with null for file
// name and type, and index 1 is the file part "upload". Contents go in as base64, so 'Ann' is
// passed as "QW5u" and has to reach the server decoded.
const char* kHttpPage = R"html(<script>
function http(action, args) {
  return new Promise(function (resolve, reject) { tessaro.exec(resolve, reject, 'Http', action, args); });
}
function report(name, promise) {
  promise.then(function (value) { log(name + ': ' + JSON.stringify(value)); },
               function (e) { log(name + ' failed: ' + JSON.stringify(e)); });
}
function form(url) {
  var data = {buffers: [btoa('Ann'), btoa('file text')], names: ['who', 'upload'],
              fileNames: [null, 'note.txt'], types: [null, 'text/plain']};
  return http('post', [url, data, 'multipart', {}, 0, 10, true, 'text', 2]);
}
</script>)html";

struct FormServer {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    // Guards the four strings below, which the POST handler writes on a server thread and the test
    // reads on its own.
    std::mutex mutex;
    std::string who, fileName, fileType, fileContent;

    FormServer() {
        server.Get("/greeting", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hello from the server", "text/plain; charset=utf-8");
        });
        server.Post("/form", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            who = req.get_file_value("who").content;
            auto file = req.get_file_value("upload");
            fileName = file.filename;
            fileType = file.content_type;
            fileContent = file.content;
            res.set_content("stored", "text/plain");
        });
        // Binding comes before the thread starts, so the port is known by the time url() is
        // called. The constructor then returns only when the server is running.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // stop() makes listen_after_bind() return, which lets join() finish. Destroying the thread
    // while still joinable would terminate the process.
    ~FormServer() {
        server.stop();
        thread.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
};

}  // namespace

TEST(HttpPluginApp, PageGetsTextAndPostsAMultipartForm) {
    FormServer server;
    TestApp app(kHttpFeature, {{"index.html", e2e::bridgePage(kHttpPage)}});
    START_RUNNER(runner, app);
    ASSERT_TRUE(runner.waitFor(e2e::logContaining("ready: "))) << runner.transcript();

    runner.send(script("report('get', http('get', ['" + server.url("/greeting") + "', {}, 0, 10, true, 'text', 1]))"));
    auto got = runner.waitFor(reported("get"), 30);
    ASSERT_TRUE(got) << runner.transcript();
    Json answer = loggedValue(*got, "get");
    EXPECT_EQ(answer["status"], 200) << got->dump();
    EXPECT_EQ(answer["data"], "hello from the server");
    // The key is looked up in lower case, though the server sends the header as Content-Type.
    EXPECT_EQ(answer["headers"]["content-type"], "text/plain; charset=utf-8");

    runner.send(script("report('form', form('" + server.url("/form") + "'))"));
    auto posted = runner.waitFor(reported("form"), 30);
    ASSERT_TRUE(posted) << runner.transcript();
    EXPECT_EQ(loggedValue(*posted, "form")["data"], "stored") << posted->dump();
    {
        // The handler holds this mutex while it stores the form. The inner block releases it again
        // before the runner is told to quit.
        std::lock_guard lock(server.mutex);
        EXPECT_EQ(server.who, "Ann");
        EXPECT_EQ(server.fileName, "note.txt");
        EXPECT_EQ(server.fileType, "text/plain");
        EXPECT_EQ(server.fileContent, "file text");
    }
    runner.send({{"op", "quit"}});
    EXPECT_EQ(runner.finish(), 0) << runner.transcript();
}
