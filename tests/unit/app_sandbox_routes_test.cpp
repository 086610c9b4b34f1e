// Every route by which a page can name a device file ends at the app sandbox: outside the container
// (the "root" filesystem, file:// URLs, the app scheme's "/_app_file_", a link inside the container
// pointing out, a download target, an upload source) the page gets the feature's refusal and never
// the file's bytes; inside the container the same routes work; the bundle cannot be written.
#include <gtest/gtest.h>

#include <filesystem>

#include "SimApp.h"
#include "TSRFileError.h"
#include "file_fixture.h"
#include "platform/AppSandbox.h"
#include "platform/Base64.h"

using namespace tsrtest;
namespace fs = std::filesystem;

namespace {

const std::string kSecret = "ssh-private-key-bytes";

// Puts a secret file in a folder beside the container and a link to it inside the documents
// folder, so each test can try the direct name as well as the detour.
class SandboxFileRoutesTest : public FilePluginTest {
protected:
    void SetUp() override {
        FilePluginTest::SetUp();
        // The sandbox remembers for the whole process which features it has logged. Without the
        // reset, an earlier test could use up the one line that is counted here.
        platform::AppSandbox::resetLoggedFeatures();
        outside.write("id_rsa", kSecret);
        secret = outside.path() + "/id_rsa";
        writeFile(documents() + "/mine.txt", "the app's own");
        fs::create_symlink(secret, documents() + "/link-out");
    }

    // No script the page was sent carries the secret, as text or as base64.
    void expectSecretNeverSent() const {
        // Some read actions may deliver bytes as base64, so both forms are searched. The secret's
        // 21 bytes encode to 28 characters without padding, so the search would also find it at
        // the head of longer data.
        const std::string encoded = platform::base64Encode(
            reinterpret_cast<const uint8_t*>(kSecret.data()), kSecret.size());
        for (const auto& script : engine->scripts) {
            EXPECT_EQ(script.find(kSecret), std::string::npos) << script;
            EXPECT_EQ(script.find(encoded), std::string::npos) << script;
        }
    }

    std::string rootURL(const std::string& path) const { return "tsrfile://localhost/root" + path; }

    TempDir outside;
    std::string secret;
};

TEST_F(SandboxFileRoutesTest, ReadsOutsideTheContainerAreRefusedByEveryRoute) {
    // The first two name the secret directly, the last two reach it through the link inside the
    // container. The link's own location would be allowed, so these pass only if its target is
    // judged.
    const std::vector<std::string> routes = {rootURL(secret), "file://" + secret,
                                             "tsrfile://localhost/persistent/link-out",
                                             "file://" + documents() + "/link-out"};
    for (const auto& url : routes) {
        SCOPED_TRACE(url);
        for (const char* action : {"readAsText", "readAsDataURL", "readAsArrayBuffer", "readAsBinaryString"}) {
            SCOPED_TRACE(action);
            // readAsText takes an encoding as an extra argument before the range; the other
            // actions do not.
            Json args = std::string(action) == "readAsText" ? Json{url, "UTF-8", 0, -1} : Json{url, 0, -1};
            Answer answer = call(action, args);
            EXPECT_EQ(answer.status, TSRCommandStatus_IO_EXCEPTION);
            EXPECT_EQ(answer.message, FileErrorSecurity);
        }
        EXPECT_EQ(call("getFileMetadata", {url}).message, FileErrorSecurity);
    }
    EXPECT_EQ(call("resolveLocalFileSystemURI", {rootURL(secret)}).message, FileErrorSecurity);
    EXPECT_EQ(call("readEntries", {rootURL(outside.path())}).message, FileErrorSecurity);
    EXPECT_EQ(call("readEntries", {"tsrfile://localhost/root/"}).message, FileErrorSecurity);
    // These two take a plain path and answer 0 instead of a security error, although both targets
    // exist, so the page does not learn that they are there.
    EXPECT_EQ(call("testFileExists", {secret}).message, 0);
    EXPECT_EQ(call("testDirectoryExists", {outside.path()}).message, 0);
    // Copying it into the container does not smuggle it in either.
    EXPECT_EQ(call("copyTo", {rootURL(secret), "tsrfile://localhost/persistent/", "stolen"}).message,
              FileErrorSecurity);
    // The refusal must come before the target is created, so not even an empty copy may remain.
    EXPECT_FALSE(fs::exists(documents() + "/stolen"));
    expectSecretNeverSent();
    // Dozens of refusals above leave one line, because only the first refusal of a feature is
    // logged.
    EXPECT_EQ(quietLog.count("App sandbox: the file plug-in may not read"), 1u);
}

TEST_F(SandboxFileRoutesTest, WritesOutsideTheContainerAreRefusedAndCreateNothing) {
    const std::string beside = outside.path() + "/planted.txt";
    EXPECT_EQ(call("write", {rootURL(beside), "planted", 0}).message, FileErrorSecurity);
    EXPECT_EQ(call("write", {"file://" + beside, "planted", 0}).message, FileErrorSecurity);
    // Asking for creation must not turn into a way to plant an empty file either.
    EXPECT_EQ(call("getFile", {rootURL(outside.path()), "planted.txt", {{"create", true}}}).message,
              FileErrorSecurity);
    EXPECT_FALSE(fs::exists(beside));
    // Through the link the secret is neither overwritten, truncated nor removed.
    call("write", {"tsrfile://localhost/persistent/link-out", "x", 0});
    // The answers to this call and the write before it are not checked. What counts is that the
    // secret still has its old content below.
    call("truncate", {"tsrfile://localhost/persistent/link-out", 0});
    EXPECT_EQ(call("remove", {rootURL(secret)}).message, FileErrorSecurity);
    EXPECT_EQ(call("moveTo", {rootURL(secret), "tsrfile://localhost/persistent/", "moved"}).message,
              FileErrorSecurity);
    // Here the source is the app's own file, so the refusal can come only from the target folder.
    EXPECT_EQ(call("copyTo", {"tsrfile://localhost/persistent/mine.txt", rootURL(outside.path()), "copy"}).message,
              FileErrorSecurity);
    EXPECT_EQ(readFile(secret), kSecret);
    EXPECT_FALSE(fs::exists(outside.path() + "/copy"));
}

// The counterpart to the refusals: without it, a plug-in that refused everything would pass the
// other tests.
TEST_F(SandboxFileRoutesTest, TheSameRoutesWorkInsideTheContainer) {
    const std::string mine = documents() + "/mine.txt";
    for (const auto& url : {rootURL(mine), "file://" + mine, std::string("tsrfile://localhost/persistent/mine.txt")}) {
        SCOPED_TRACE(url);
        Answer read = call("readAsText", {url, "UTF-8", 0, -1});
        EXPECT_EQ(read.status, TSRCommandStatus_OK);
        EXPECT_EQ(read.message, "the app's own");
    }
    // The answer to a write is the number of bytes written, 3 for "new".
    EXPECT_EQ(call("write", {rootURL(documents() + "/new.txt"), "new", 0}).message, 3);
    EXPECT_EQ(readFile(documents() + "/new.txt"), "new");
    EXPECT_EQ(call("testFileExists", {mine}).message, 1);
    // Permitted access must leave no sandbox line at all.
    EXPECT_EQ(quietLog.count("App sandbox"), 0u);
}

// Writing here gives the no-modification error rather than the security error, since the page may
// read these files. Overwriting, removing and creating are each tried, and the files are checked
// on disk afterwards.
TEST_F(SandboxFileRoutesTest, TheBundleReadsButRefusesWrites) {
    bundleDir.write("www/app.js", "app code");
    Answer read = call("readAsText", {"tsrfile://localhost/bundle/www/app.js", "UTF-8", 0, -1});
    EXPECT_EQ(read.message, "app code");
    EXPECT_EQ(call("write", {"tsrfile://localhost/bundle/www/app.js", "evil", 0}).message,
              FileErrorNoModificationAllowed);
    EXPECT_EQ(call("remove", {"tsrfile://localhost/bundle/www/app.js"}).message, FileErrorNoModificationAllowed);
    EXPECT_EQ(call("getFile", {"tsrfile://localhost/bundle/www/", "new.js", {{"create", true}}}).message,
              FileErrorNoModificationAllowed);
    EXPECT_EQ(readFile(bundleDir.path() + "/www/app.js"), "app code");
    EXPECT_FALSE(fs::exists(bundleDir.path() + "/www/new.js"));
}

TEST_F(SandboxFileRoutesTest, OffEverythingTheUserCanReachIsReachable) {
    platform::AppSandbox::setEnabled(false);
    Answer read = call("readAsText", {rootURL(secret), "UTF-8", 0, -1});
    // The switch applies to the whole process, so it is turned back on before the result is
    // judged.
    platform::AppSandbox::setEnabled(true);
    EXPECT_EQ(read.message, kSecret);
}

// The app scheme's "/_app_file_" prefix and the web folder itself.
class SandboxSchemeTest : public ::testing::Test {
protected:
    // The configuration has to be written before the launch for the app to start with the "app"
    // scheme.
    void SetUp() override {
        platform::AppSandbox::resetLoggedFeatures();
        app.writeConfigWithPreferences({{"scheme", "app"}});
        app.launch();
        outside.write("id_rsa", kSecret);
        writeFile(platform::AppContainer::documentsPath() + "/photo.txt", "inside");
    }
    // Clears old events so that only this request's response is counted. With no response, or more
    // than one, it returns a default Json, which then fails the caller's status check.
    Json request(const std::string& url) {
        app.clearEvents();
        EXPECT_FALSE(app.device().requestSchemeURL(*platform::Url::parse(url)));
        auto responses = app.eventsNamed("response");
        return responses.size() == 1 ? responses[0] : Json();
    }
    // Declared before the app, so it is already listening while the app is constructed and
    // outlives it.
    LogCapture log;
    SimApp app;
    TempDir outside;
};

TEST_F(SandboxSchemeTest, AppFileServesTheContainerAndAnswers404ForEverythingElse) {
    const std::string docs = platform::AppContainer::documentsPath();
    fs::create_symlink(outside.path() + "/id_rsa", docs + "/link-out");
    // This link sits in the web folder, so an ordinary app URL reaches it without the file prefix.
    fs::create_symlink(outside.path() + "/id_rsa", app.bundlePath() + "/www/link-out.txt");
    // The absolute path follows the prefix directly. This success shows that the 404 answers below
    // come from the location and not from a broken route.
    EXPECT_EQ(request("app://localhost/_app_file_" + docs + "/photo.txt")["status"], 200);
    // The third URL climbs out of the documents folder with dot segments and comes down in the
    // outside folder. The answer is 404 even for files that exist, so a refusal looks like a
    // missing file.
    for (const std::string& url : {"app://localhost/_app_file_" + outside.path() + "/id_rsa",
                                   "app://localhost/_app_file_" + docs + "/link-out",
                                   "app://localhost/_app_file_" + docs + "/../../" +
                                       fs::path(outside.path()).filename().string() + "/id_rsa",
                                   std::string("app://localhost/link-out.txt"),
                                   std::string("app://localhost/_app_file_/etc/passwd")}) {
        SCOPED_TRACE(url);
        Json response = request(url);
        EXPECT_EQ(response["status"], 404);
        EXPECT_EQ(response["length"], 0);
    }
    for (const auto& event : app.events()) EXPECT_EQ(event.dump().find(kSecret), std::string::npos);
    // All five refusals belong to one feature and share one line.
    EXPECT_EQ(log.count("App sandbox: the app scheme handler may not read"), 1u);
}

}  // namespace
