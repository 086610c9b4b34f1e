// The application scheme handler: what each request of app://localhost/... is answered with,
// requests that try to leave the web folder, media files, MIME types and plug-ins taking tasks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TSRPluginClassRegistry.h"
#include "TSRURLSchemeHandler.h"
#include "TSRWebViewEngine.h"
#include "platform/AppContainer.h"
#include "platform/Dispatch.h"
#include "platform/sim/SimURLSchemeTask.h"
#include "SimApp.h"

using namespace platform;

namespace {

// Takes every scheme task while `take` is set; remembers stopped tasks.
class SchemeTaker : public TSRPlugin {
public:
    TSR_PLUGIN_CLASS(SchemeTaker)
    static inline bool take = false;
    // These are static because the app creates the plug-in itself and the tests hold no pointer to
    // it. They outlive each test, so SetUp has to reset them.
    static inline std::vector<std::string> taken;
    static inline int stopped = 0;
    // Returning true claims the task and keeps the handler from answering; false leaves it to the
    // handler, which is what the other tests need.
    std::optional<bool> overrideSchemeTask(const std::shared_ptr<URLSchemeTask>& task) override {
        if (!take) return false;
        taken.push_back(task->request().url.absoluteString());
        return true;
    }
    void stopSchemeTask(const std::shared_ptr<URLSchemeTask>&) override { ++stopped; }
};
// Registration ties the class to its name, so the ios-package value in the configuration can find
// it.
TSR_REGISTER_PLUGIN(SchemeTaker)

class URLSchemeHandlerTest : public ::testing::Test {
protected:
    // The configuration and files are written before the launch, and the events of the launch
    // itself are cleared last, so that a test sees only its own.
    void SetUp() override {
        SchemeTaker::take = false;
        SchemeTaker::taken.clear();
        SchemeTaker::stopped = 0;
        // With onload the plug-in is created at launch, so it is there to be offered the first
        // request.
        app.writeConfigWithPreferences({{"scheme", "app"}},
                                       R"(<feature name="Taker"><param name="ios-package" value="SchemeTaker" />
                                          <param name="onload" value="true" /></feature>)");
        app.write("www/js/app.js", "console.log('app');");
        // The capital extension is deliberate: the media test relies on it being recognised in
        // either case.
        app.write("www/media/clip.MP4", std::string(4096, 'v'));
        // This lies beside www, not in it, as the target for requests that climb out.
        app.write("secret.txt", "outside the web folder");
        app.launch();
        app.clearEvents();
    }

    // The response event of one request.
    Json request(const std::string& url) {
        app.clearEvents();
        auto result = app.device().requestSchemeURL(*Url::parse(url));
        // A set result holds a failure text; the request as a whole must succeed even when the
        // answer is a 404.
        EXPECT_FALSE(result) << *result;
        auto responses = app.eventsNamed("response");
        // Null unless exactly one response was sent, so both silence and a double answer fail the
        // status checks. The plug-in test uses the null to prove silence.
        return responses.size() == 1 ? responses[0] : Json();
    }

    // Null when the engine is not the default web view engine, so callers check it first.
    std::shared_ptr<TSRURLSchemeHandler> handler() {
        auto engine = std::dynamic_pointer_cast<TSRWebViewEngine>(app.viewController()->webViewEngine());
        return engine ? engine->schemeHandler() : nullptr;
    }

    tsrtest::SimApp app;
};

// A path without an extension is taken for a route of the page and gets the start page with 200.
// One with an extension names a file, so missing.css is a 404 that still carries its own type.
TEST_F(URLSchemeHandlerTest, ServesWebFolderFilesAndTheStartPageForRoutes) {
    // The start page in the test app's web folder. Only its size is used, as the expected length,
    // so a change to that page must be made here too.
    const std::string index = "<!doctype html><html><head><title>Start</title></head><body>start</body></html>";
    struct Case {
        std::string url;
        int status;
        std::string contentType;
        size_t length;
    };
    const std::vector<Case> cases = {
        {"app://localhost/", 200, "text/html", index.size()},
        {"app://localhost/settings/profile", 200, "text/html", index.size()},
        {"app://localhost/index.html", 200, "text/html", index.size()},
        {"app://localhost/js/app.js", 200, TSRURLSchemeHandler::getMimeType("js"), 19},
        {"app://localhost/js/../index.html", 200, "text/html", index.size()},
        {"app://localhost/missing.css", 404, "text/css", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        Json response = request(c.url);
        EXPECT_EQ(response["status"], c.status);
        EXPECT_EQ(response["length"], c.length);
        // The whole header object is compared, so an extra header fails the test, for a 404 as
        // well.
        EXPECT_EQ(response["headers"], (Json{{"Cache-Control", "no-cache"}, {"Content-Type", c.contentType}}));
    }
}

// Escapes are tried as encoded dots in either hex case, plain dots and an encoded slash. The last
// address holds an encoded null byte, which must not cut the path short to the existing
// index.html.
TEST_F(URLSchemeHandlerTest, RequestsClimbingOutOfTheWebFolderAreMissingFiles) {
    // The file must really be there, or a 404 would prove nothing.
    ASSERT_TRUE(std::filesystem::exists(app.bundlePath() + "/secret.txt"));
    for (const std::string url : {"app://localhost/%2e%2e/secret.txt", "app://localhost/js/%2E%2E/%2E%2E/secret.txt",
                                  "app://localhost/a/../../secret.txt", "app://localhost/..%2fsecret.txt",
                                  "app://localhost/index.html%00.png"}) {
        SCOPED_TRACE(url);
        Json response = request(url);
        EXPECT_EQ(response["status"], 404);
        EXPECT_EQ(response["length"], 0);
    }
}

// What follows the prefix is an absolute device path, so the folder is appended as it stands, with
// its own leading slash.
TEST_F(URLSchemeHandlerTest, AppFilePrefixServesDeviceFiles) {
    // A device file the page may reach: one in the app's data container.
    const std::string folder = platform::AppContainer::tmpPath();
    std::filesystem::create_directories(folder);
    // The unnamed stream closes at the end of this statement, so the ten bytes are on disk before
    // the request. The type then comes from the extension, not from the content.
    std::ofstream(folder + "/photo.jpg") << "jpeg bytes";
    Json response = request("app://localhost/_app_file_" + folder + "/photo.jpg");
    EXPECT_EQ(response["status"], 200);
    EXPECT_EQ(response["length"], 10);
    EXPECT_EQ(response["headers"]["Content-Type"], "image/jpeg");
}

// The task is made by hand and given straight to the handler, because the response object and the
// pieces are inspected here and not just the event.
TEST_F(URLSchemeHandlerTest, MediaIsAPlainResponseWithItsLengthSentWithoutACopy) {
    auto h = handler();
    ASSERT_TRUE(h);
    auto task = std::make_shared<SimURLSchemeTask>(UrlRequest(*Url::parse("app://localhost/media/clip.MP4")),
                                                   [](SimURLSchemeTask&) {});
    h->startURLSchemeTask(*app.webView(), task);
    ASSERT_TRUE(task->isFinished());
    ASSERT_TRUE(task->response());
    EXPECT_FALSE(task->response()->isHTTP);
    // The announced length and the delivered length are checked apart: this is what the response
    // promises, while the task's length counts what came.
    EXPECT_EQ(task->response()->expectedContentLength, 4096);
    EXPECT_EQ(task->response()->mimeType, TSRURLSchemeHandler::getMimeType("MP4"));
    EXPECT_EQ(task->length(), 4096u);
    // The whole file arrives as a single piece that is shared rather than copied.
    EXPECT_EQ(task->sharedPieceCount(), 1u);
    EXPECT_TRUE(TSRURLSchemeHandler::isMediaExtension("MP4"));
    // The whole extension has to match; one that merely begins with a media type does not count.
    EXPECT_FALSE(TSRURLSchemeHandler::isMediaExtension("mp4x"));
}

// The path names an existing file, so the 404 can only be due to the scheme.
TEST_F(URLSchemeHandlerTest, AnotherSchemeIsNotServed) {
    auto h = handler();
    ASSERT_TRUE(h);
    auto task = std::make_shared<SimURLSchemeTask>(UrlRequest(*Url::parse("other://localhost/index.html")),
                                                   [](SimURLSchemeTask&) {});
    h->startURLSchemeTask(*app.webView(), task);
    ASSERT_TRUE(task->response());
    EXPECT_EQ(task->response()->statusCode, 404);
    EXPECT_EQ(task->length(), 0u);
}

TEST_F(URLSchemeHandlerTest, APluginThatTakesTheTaskAnswersIt) {
    SchemeTaker::take = true;
    Json response = request("app://localhost/index.html");
    EXPECT_TRUE(response.is_null()) << "the handler must send nothing";
    EXPECT_EQ(SchemeTaker::taken, (std::vector<std::string>{"app://localhost/index.html"}));
    // The handler remembers the plug-in that took the task, so that a later stop can be passed on
    // to it.
    ASSERT_TRUE(handler()->schemePlugin());
    EXPECT_EQ(handler()->schemePlugin()->className(), "SchemeTaker");

    auto task = std::make_shared<SimURLSchemeTask>(UrlRequest(*Url::parse("app://localhost/x")), nullptr);
    // The task stopped here was never started or offered to the plug-in. The stop still reaches
    // it, so the remembered plug-in decides and not the task.
    handler()->stopURLSchemeTask(*app.webView(), task);
    EXPECT_EQ(SchemeTaker::stopped, 1);
}

TEST(URLSchemeHandlerCase, ASchemeWrittenWithCapitalsServesRequestsInAnyCase) {
    // WebKit lower-cases the scheme of what it asks for; the preference keeps its capitals.
    tsrtest::SimApp app;
    app.writeConfigWithPreferences({{"scheme", "MyApp"}});
    app.write("www/js/app.js", "console.log('app');");
    app.launch();
    // The configured capitals are kept, so the comparison with a request's scheme must ignore
    // case.
    ASSERT_EQ(app.viewController()->appScheme(), std::optional<std::string>("MyApp"));
    // The last address has no extension, so it also shows a route getting the start page under
    // such a scheme.
    for (const char* url : {"myapp://localhost/index.html", "MYAPP://localhost/js/app.js", "MyApp://localhost/route"}) {
        SCOPED_TRACE(url);
        app.clearEvents();
        ASSERT_FALSE(app.device().requestSchemeURL(*Url::parse(url)));
        auto responses = app.eventsNamed("response");
        ASSERT_EQ(responses.size(), 1u);
        EXPECT_EQ(responses[0]["status"], 200);
        EXPECT_GT(responses[0]["length"].get<int>(), 0);
    }
}

TEST(URLSchemeHandlerMime, TypesFromTheTypeDatabase) {
    // An empty extension counts as HTML, which suits routes without a file name. An unknown one
    // falls back to the general binary type.
    EXPECT_EQ(TSRURLSchemeHandler::getMimeType(""), "text/html");
    EXPECT_EQ(TSRURLSchemeHandler::getMimeType("html"), "text/html");
    EXPECT_EQ(TSRURLSchemeHandler::getMimeType("png"), "image/png");
    EXPECT_EQ(TSRURLSchemeHandler::getMimeType("css"), "text/css");
    EXPECT_EQ(TSRURLSchemeHandler::getMimeType("qqzzyy"), "application/octet-stream");
}

}  // namespace
