// The small services from a real page in the window: the in-app browser opened on a local server's
// page, loaded and closed by the user; the mail composer shown with attachments and sent, and the
// message file it produced read back with GMime.
#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include "LocalHttpServer.h"
#include "RunnerProcess.h"
#include "TestApp.h"
#include "platform/Url.h"

using e2e::RunnerProcess;
using e2e::TestApp;
using e2e::script;

namespace {

const char* kFeatures = R"(
<feature name="SafariViewController"><param name="ios-package" value="SafariViewController" /></feature>
<feature name="EmailComposer"><param name="ios-package" value="APPEmailComposer" /></feature>
<feature name="Badge"><param name="ios-package" value="APPBadge" /></feature>)";

// report(name, service, action, args): logs "NAME: JSON" for every answer, "NAME failed: ..." for errors.
const char* kPage = R"html(<script>
function report(name, service, action, args) {
  tessaro.exec(function (v) { log(name + ': ' + JSON.stringify(v)); },
               function (e) { log(name + ' failed: ' + JSON.stringify(e)); }, service, action, args);
}
</script>)html";

// The strings are captured by copy, so the matcher may outlive the call's arguments. The key is
// read only on events of the right name, where it must hold a string if present; a missing key
// counts as "".
RunnerProcess::Match eventWith(const std::string& name, const std::string& key, const std::string& value) {
    return [=](const Json& e) { return e.value("event", "") == name && e.value(key, "") == value; };
}

}  // namespace

// One page drives three calls in turn: an address that is refused, a visible browser closed by a
// tap, and a hidden one closed by the app. Each report name is different, so that the log lines of
// one call can't satisfy the wait for another.
TEST(ServicesApp, InAppBrowserOpenedLoadedAndClosed) {
    e2e::LocalHttpServer server(std::map<std::string, std::string>{{"/article.html", "<html><body><h1>Article</h1></body></html>"}});
    TestApp app(kFeatures, {{"index.html", e2e::bridgePage(kPage)}});
    START_RUNNER(runner, app);
    ASSERT_TRUE(runner.waitFor(e2e::logContaining("ready: "))) << runner.transcript();

    runner.send(script("report('ftp', 'SafariViewController', 'show', [{url: 'ftp://x'}])"));
    // The error is a plain string, and JSON.stringify puts it in quotes; hence the escaped quotes
    // in the expected line.
    EXPECT_TRUE(runner.waitFor(e2e::logLine("ftp failed: \"url must start with http or https\"")))
        << runner.transcript();
    const std::string url = server.baseURL() + "/article.html";
    runner.send(script("report('browser', 'SafariViewController', 'show', [{url: '" + url +
                       "', animated: true, barColor: '#336699', tintColor: '#ffffff', controlTintColor: '#ffffff'}])"));
    EXPECT_TRUE(runner.waitFor(e2e::logLine("browser: {\"event\":\"opened\"}"))) << runner.transcript();
    // Loading shows up twice: as the runner's own "browser" event, and as a further answer to the
    // same exec call, whose success callback runs once for each of opened, loaded and closed.
    EXPECT_TRUE(runner.waitFor(eventWith("browser", "action", "loaded"), 30)) << runner.transcript();
    EXPECT_TRUE(runner.waitFor(e2e::logLine("browser: {\"event\":\"loaded\"}"))) << runner.transcript();
    // The whole list is compared, so a second fetch of the article or a request for another path
    // fails here.
    EXPECT_EQ(server.requestedPaths(), std::vector<std::string>{"/article.html"});

    runner.send({{"op", "tap"}, {"button", "Done"}});
    EXPECT_TRUE(runner.waitFor(e2e::logLine("browser: {\"event\":\"closed\"}"))) << runner.transcript();
    // The refused ftp address must not have opened a browser, so exactly one "opened" event is
    // expected. The size is asserted before the first element is read.
    auto opened = runner.received(eventWith("browser", "action", "opened"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0]["barColor"], "#336699");
    // The page passed '#ffffff' and the event carries upper-case digits. '#336699' has no letters,
    // so it reads the same both ways.
    EXPECT_EQ(opened[0]["controlTintColor"], "#FFFFFF");
    // The page named no transition, so this is the default.
    EXPECT_EQ(opened[0]["transition"], "coverVertical");

    // Hidden, then hidden away by the app: the page hears of no closing.
    runner.send(script("report('hidden', 'SafariViewController', 'show', [{url: '" + url + "', hidden: true}])"));
    EXPECT_TRUE(runner.waitFor(e2e::logLine("hidden: {\"event\":\"loaded\"}"), 30)) << runner.transcript();
    runner.send(script("report('hide', 'SafariViewController', 'hide', [])"));
    EXPECT_TRUE(runner.waitFor(e2e::logLine("hide: null"))) << runner.transcript();
    runner.send({{"op", "idle"}});
    runner.send({{"op", "quit"}});
    EXPECT_EQ(runner.finish(), 0);
    // Absence is checked after the runner has finished, when no late line can still arrive. The
    // text stops before the closing brace, so an answer with more fields after "closed" would be
    // caught too.
    EXPECT_TRUE(runner.received(e2e::logContaining("hidden: {\"event\":\"closed\"")).empty());
}

TEST(ServicesApp, ComposerShownSentAndTheMessageReadBack) {
    TestApp app(kFeatures, {{"index.html", e2e::bridgePage(kPage)}, {"docs/terms.txt", "Terms and conditions\n"}});
    START_RUNNER(runner, app);
    ASSERT_TRUE(runner.waitFor(e2e::logContaining("ready: "))) << runner.transcript();
    // Three attachments are asked for: a file of the app, inline base64 data with its name before
    // the "//", and a path that climbs out of the app's folder. The last must be dropped without
    // failing the call, which leaves two.
    runner.send(script(R"js(report('mail', 'EmailComposer', 'open', [{app: 'mailto', to: ['ann@example.com'],
        cc: ['cy@example.com'], subject: 'Your order', body: '<p>Thanks, <b>Ann</b>!</p>', isHtml: true,
        attachments: ['file://docs/terms.txt', 'base64:receipt.pdf//JVBERi0xLjQK', 'file://../../../etc/passwd']}])
    )js"));
    auto shown = runner.waitFor(e2e::event("mailComposer"), 30);
    ASSERT_TRUE(shown) << runner.transcript();
    // Asserted, not just expected, because the lines below index both entries.
    ASSERT_EQ((*shown)["attachments"].size(), 2u);
    EXPECT_EQ((*shown)["attachments"][0]["name"], "terms.txt");
    EXPECT_EQ((*shown)["attachments"][1]["name"], "receipt.pdf");
    // The page gave only a name and the data, so the type has to be worked out by the composer's
    // side.
    EXPECT_EQ((*shown)["attachments"][1]["type"], "application/pdf");

    runner.send({{"op", "tap"}, {"button", "Send"}});
    auto handed = runner.waitFor(e2e::event("openExternal"));
    ASSERT_TRUE(handed) << runner.transcript();
    EXPECT_TRUE(runner.waitFor(e2e::logLine("mail: null"))) << runner.transcript();
    const std::string url = (*handed)["url"];
    // rfind with position 0 can match only at the start, so this is a prefix test. The third slash
    // means an empty host followed by an absolute path.
    ASSERT_EQ(url.rfind("file:///", 0), 0u) << url;
    auto path = platform::Url::parse(url)->path();

    // GMime has to be initialised before its other functions are used.
    g_mime_init();
    // Stream, parser and message are each new references owned by their pointers here. A file that
    // can't be opened gives a null stream, and the assertion stops the test before the parser gets
    // it.
    platform::GObjectPtr<GMimeStream> stream(g_mime_stream_file_open(path.c_str(), "r", nullptr));
    ASSERT_TRUE(stream) << path;
    platform::GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    platform::GObjectPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
    ASSERT_TRUE(message);
    EXPECT_STREQ(g_mime_message_get_subject(message.get()), "Your order");
    // The address list is borrowed from the message, but the string made from it is newly
    // allocated, so GCharPtr frees it.
    platform::GCharPtr to(internet_address_list_to_string(g_mime_message_get_to(message.get()), nullptr, FALSE));
    EXPECT_STREQ(to.get(), "ann@example.com");
    // This pointer belongs to the message, so it is left unwrapped: a GObjectPtr would drop a
    // reference the test doesn't own. It is valid only as long as the message lives.
    GMimeObject* top = g_mime_message_get_mime_part(message.get());
    ASSERT_TRUE(GMIME_IS_MULTIPART(top));
    // The body comes first and the two accepted attachments follow, 1 + 2 = 3 parts, which is why
    // the file names are read at indexes 1 and 2.
    ASSERT_EQ(g_mime_multipart_get_count(GMIME_MULTIPART(top)), 3);
    EXPECT_STREQ(g_mime_part_get_filename(GMIME_PART(g_mime_multipart_get_part(GMIME_MULTIPART(top), 1))), "terms.txt");
    EXPECT_STREQ(g_mime_part_get_filename(GMIME_PART(g_mime_multipart_get_part(GMIME_MULTIPART(top), 2))), "receipt.pdf");
    EXPECT_TRUE(runner.waitFor(e2e::logContaining("Attachment outside the app bundle refused")));

    // Cancelled: answered all the same, nothing handed over.
    runner.send(script("report('cancelled', 'EmailComposer', 'open', [{subject: 'x'}])"));
    // The 2 asks for the second composer event, since the first one, from the mail already sent,
    // is still on record and would match at once.
    ASSERT_TRUE(runner.waitFor(e2e::event("mailComposer"), 30, 2)) << runner.transcript();
    runner.send({{"op", "tap"}, {"button", "Cancel"}});
    EXPECT_TRUE(runner.waitFor(e2e::logLine("cancelled: null"))) << runner.transcript();
    runner.send({{"op", "quit"}});
    EXPECT_EQ(runner.finish(), 0);
    // The one hand-over is that of the sent mail; had the cancelled draft been handed over as
    // well, the count would be 2.
    EXPECT_EQ(runner.received(e2e::event("openExternal")).size(), 1u);
}
