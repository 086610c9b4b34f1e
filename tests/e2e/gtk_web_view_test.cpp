// The WebKitGTK web view through the platform interfaces: scheme handlers, script messages,
// evaluation, user scripts, navigation decisions and load events, content process ends.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "E2eSupport.h"
#include "platform/gtk/GtkLongPressPeer.h"

using e2e::PageFixture;
using platform::NavigationPolicy;
using platform::NavigationType;

namespace {

// Start page for most tests here. The link and the form lead to the same file, so the navigation
// test can tell them apart by type, and the form's GET adds its field to give other.html?q=1. The
// word "blocked" has no effect in itself; the navigation test's decision function looks for it in
// the path.
const char* kHome = R"html(<!doctype html><html><head><title>Home</title></head><body>
<a id="link" href="other.html">other</a>
<a id="blocked" href="blocked.html">blocked</a>
<form id="form" action="other.html" method="get"><input name="q" value="1"></form>
</body></html>)html";

}  // namespace

TEST(GtkWebView, SchemeHandlerServesPagesWithStatusAndHeaderFields) {
    PageFixture page;
    page.folder.write("index.html", kHome);
    page.folder.write("data/info.json", R"({"ok":true})");
    ASSERT_TRUE(page.load("index.html"));
    // WebKit tells the title a moment after the load; until then a loaded page has an empty one.
    ASSERT_TRUE(page.webView->title());
    EXPECT_TRUE(e2e::waitUntil([&] { return page.webView->title() == std::optional<std::string>("Home"); }));
    EXPECT_EQ(page.webView->url()->absoluteString(), "tsrtest://app/index.html");

    // Each path is asked for plainly and under background/, and both must give the same status and
    // body. The 404 answers have to carry the same two test headers as the 200 ones.
    struct Case {
        std::string path;
        int status;
        std::string body;
    } cases[] = {
        {"data/info.json", 200, R"({"ok":true})"},
        {"background/data/info.json", 200, R"({"ok":true})"},
        {"missing.css", 404, ""},
        {"background/missing.css", 404, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // fetch completes after the evaluation has returned, so the outcome is left in window.__r
        // and polled for. A 404 still resolves the promise; a rejection stores an error object,
        // which ends the wait as well and shows up in the dumped value.
        e2e::evaluate(*page.webView, "window.__r = null; fetch('tsrtest://app/" + c.path +
                                         "').then(function (r) { return r.text().then(function (t) {"
                                         " window.__r = {status: r.status, body: t,"
                                         " cache: r.headers.get('Cache-Control'), test: r.headers.get('X-Test'),"
                                         " type: r.headers.get('Content-Type')}; }); },"
                                         " function (e) { window.__r = {error: String(e)}; }); 0");
        Json r = e2e::waitForValue(*page.webView, "window.__r");
        ASSERT_TRUE(r.is_object()) << r.dump();
        EXPECT_EQ(r.value("status", 0), c.status) << r.dump();
        // The fallback is "?" because an empty body is a valid expectation for the missing files,
        // and an absent field must not pass for one.
        EXPECT_EQ(r.value("body", "?"), c.body);
        EXPECT_EQ(r.value("cache", ""), "no-cache");
        EXPECT_EQ(r.value("test", ""), "served");
    }
}

namespace {

// The process's anonymous memory (heap and private mappings) in KiB: copies of a file's bytes
// land there, a mapping of the file does not.
long anonymousMemoryKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The line has the form "RssAnon:     1234 kB". Dropping the label's 8 characters leaves the
    // number, and stol skips the leading blanks and stops before the unit, giving 1234. Without
    // such a line the result is -1.
    while (std::getline(status, line))
        if (line.rfind("RssAnon:", 0) == 0) return std::stol(line.substr(8));
    return -1;
}

// Serves a page as text and a media file as a mapping, the way the shell's handler serves media,
// and notes how much anonymous memory handing the media to WebKit took.
class MappedMediaHandler : public platform::URLSchemeHandler {
public:
    explicit MappedMediaHandler(std::string mediaPath) : mediaPath_(std::move(mediaPath)) {}
    // Any path other than /clip.mp4 gets a small HTML page, so the test needs no index.html on
    // disk. Both branches answer within this call and in the same order: response, data, finish.
    void startURLSchemeTask(platform::WebView&, const std::shared_ptr<platform::URLSchemeTask>& task) override {
        platform::UrlResponse response;
        response.url = task->request().url;
        if (task->request().url.path() != "/clip.mp4") {
            response.mimeType = "text/html";
            task->didReceiveResponse(response);
            task->didReceiveData("<!doctype html><title>Media</title>");
            task->didFinish();
            return;
        }
        GMappedFile* mapped = g_mapped_file_new(mediaPath_.c_str(), FALSE, nullptr);
        ASSERT_TRUE(mapped);
        // The GBytes holds its own reference to the mapping, so the mapping stays valid after the
        // unref on the next line and goes away with the last reference to the bytes.
        platform::GBytesPtr bytes(g_mapped_file_get_bytes(mapped));
        g_mapped_file_unref(mapped);
        response.mimeType = "video/mp4";
        response.expectedContentLength = static_cast<long long>(g_bytes_get_size(bytes.get()));
        // Taken after the file is mapped, so the difference covers just the three calls that hand
        // the media over. Pages of the file that get touched meanwhile count as file memory and
        // not as anonymous memory.
        const long before = anonymousMemoryKiB();
        task->didReceiveResponse(response);
        // The pointer is lent: this method's own reference ends when it returns, so whoever needs
        // the bytes longer has to hold another.
        task->didReceiveBytes(bytes.get());
        task->didFinish();
        growthKiB = anonymousMemoryKiB() - before;
    }
    void stopURLSchemeTask(platform::WebView&, const std::shared_ptr<platform::URLSchemeTask>&) override {}
    // A difference between two readings in KiB, so it can be negative when memory was given back
    // during the handover.
    long growthKiB = -1;

private:
    std::string mediaPath_;
};

}  // namespace

TEST(GtkWebView, MappedMediaReachesThePageWithoutBeingCopied) {
    // One copy of this size takes 32768 KiB, four times the 8192 KiB allowed at the end, so a
    // single copy is enough to fail the test.
    constexpr size_t kSize = 32 * 1024 * 1024;
    e2e::TempFolder media;
    std::string bytes(kSize, '\0');
    // A pattern that repeats every 251 bytes, out of step with memory pages, so a shifted or
    // missing block changes the checksum. Values above 127 may become negative as char, but the
    // page reads the same bytes back as 0 to 250.
    for (size_t i = 0; i < kSize; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    media.write("clip.mp4", bytes);
    bytes = std::string();
    auto handler = std::make_shared<MappedMediaHandler>((media.path() / "clip.mp4").string());
    // The handler is registered for the scheme the fixture loads from, so it serves both
    // index.html and the clip.
    PageFixture page([&](platform::WebViewConfiguration& c) { c.setURLSchemeHandler(handler, "tsrtest"); });
    ASSERT_TRUE(page.load("index.html"));
    // The page reads one byte in every 4099 and weights it by its position, which checks content
    // and order without walking through all 32 MB in script.
    e2e::evaluate(*page.webView,
                  "window.__r = null; fetch('tsrtest://app/clip.mp4').then(function (r) { return r.arrayBuffer(); })"
                  ".then(function (b) { var v = new Uint8Array(b), sum = 0;"
                  " for (var i = 0; i < v.length; i += 4099) sum = (sum + v[i] * (i % 13)) % 1000003;"
                  " window.__r = {length: b.byteLength, sum: sum}; },"
                  " function (e) { window.__r = {error: String(e)}; }); 0");
    // Waits up to 60 seconds, since the whole clip has to reach the page before the sum can be
    // made.
    Json r = e2e::waitForValue(*page.webView, "window.__r", 60);
    ASSERT_TRUE(r.is_object()) << r.dump();
    EXPECT_EQ(r.value("length", 0u), kSize) << r.dump();
    long sum = 0;
    // Must stay the same formula as in the page's script. The first sample adds 0; at i = 4099 the
    // byte is 28693 % 251 = 79 and the weight is 4099 % 13 = 4, so the sum becomes 316.
    for (size_t i = 0; i < kSize; i += 4099) sum = (sum + static_cast<long>(i * 7 % 251) * static_cast<long>(i % 13)) % 1000003;
    // The fallback of -1 cannot equal a real sum, which lies between 0 and 1000002.
    EXPECT_EQ(r.value("sum", -1L), sum);
    // A copy into a string and another into a GBytes would take 64 MB.
    ASSERT_GE(handler->growthKiB, -1024 * 1024);
    EXPECT_LT(handler->growthKiB, 8 * 1024) << "KiB of anonymous memory taken to hand over 32 MB";
}

TEST(GtkWebView, TheViewsBackgroundColourIsWebKitsToo) {
    PageFixture page;
    page.webView->setBackgroundColor({0.2, 0.4, 0.6, 1});
    GdkRGBA rgba{};
    webkit_web_view_get_background_color(WEBKIT_WEB_VIEW(page.webView->widget()), &rgba);
    // GdkRGBA stores floats, so 0.2 does not come back as exactly the same double. The tolerance
    // also covers rounding to 8-bit channels, which is off by less than 0.004.
    EXPECT_NEAR(rgba.red, 0.2, 0.01);
    EXPECT_NEAR(rgba.green, 0.4, 0.01);
    EXPECT_NEAR(rgba.blue, 0.6, 0.01);
    EXPECT_NEAR(rgba.alpha, 1, 0.01);
}

TEST(GtkWebView, SchemeTaskFailuresFailTheLoad) {
    for (std::string path : {"fail", "drop"}) {
        SCOPED_TRACE(path);
        // A new fixture for each path starts with no recorded failures and a finish count of zero,
        // which the checks below depend on.
        PageFixture page;
        page.webView->loadRequest(platform::UrlRequest(*platform::Url::parse("tsrtest://app/" + path)));
        ASSERT_TRUE(e2e::waitUntil([&] { return !page.navigation->failures.empty(); }));
        EXPECT_EQ(page.navigation->finished, 0);
        // The prefix marks a load that failed before any content of the new page was committed.
        // The handler's own message is looked for only in the "fail" case.
        EXPECT_TRUE(page.navigation->failures[0].starts_with("provisional: ")) << page.navigation->failures[0];
        if (path == "fail") {
            EXPECT_NE(page.navigation->failures[0].find("The test handler refused it"), std::string::npos);
        }
    }
}

TEST(GtkWebView, ScriptMessagesArriveWithTheirJsonBody) {
    PageFixture page;
    page.folder.write("index.html", kHome);
    ASSERT_TRUE(page.load("index.html"));
    struct Case {
        std::string script;
        Json body;
    } cases[] = {
        {"['cb1', 'Echo', 'echo', ['hi', 2, null, {k: [true], b: {c: 'd'}}]]",
         Json::parse(R"(["cb1","Echo","echo",["hi",2,null,{"k":[true],"b":{"c":"d"}}]])")},
        {"'plain text'", "plain text"},
        {"'[1,2]'", "[1,2]"},  // a string that looks like JSON stays a string
        {"3.5", 3.5},
        {"null", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // Clearing first makes messages[0] the message this case sends.
        page.messages->messages.clear();
        e2e::evaluate(*page.webView, "window.webkit.messageHandlers.tessaro.postMessage(" + c.script + "); 0");
        ASSERT_TRUE(e2e::waitUntil([&] { return !page.messages->messages.empty(); }));
        EXPECT_EQ(page.messages->messages[0].name, "tessaro");
        // Both sides pass through unordered, so the order in which object keys arrive does not
        // decide the comparison, while array order still counts.
        EXPECT_EQ(e2e::unordered(page.messages->messages[0].body), e2e::unordered(c.body));
    }
}

TEST(GtkWebView, HandlersAddedAndRemovedLaterReachThePage) {
    PageFixture page;
    page.folder.write("index.html", kHome);
    auto late = std::make_shared<e2e::RecordingMessageHandler>();
    // Added after the web view exists but before the page loads, so the controller has to pass
    // later registrations on to the view.
    page.configuration->userContentController->addScriptMessageHandler(late, "late");
    ASSERT_TRUE(page.load("index.html"));
    e2e::evaluate(*page.webView, "window.webkit.messageHandlers.late.postMessage({n: 1}); 0");
    ASSERT_TRUE(e2e::waitUntil([&] { return !late->messages.empty(); }));
    EXPECT_EQ(late->messages[0].body, Json::parse(R"({"n":1})"));

    page.configuration->userContentController->removeScriptMessageHandler("late");
    // The removal has to reach the page that is already loaded, since there is no reload in
    // between. typeof reports "undefined" for a missing property without throwing.
    EXPECT_EQ(e2e::evaluate(*page.webView, "typeof window.webkit.messageHandlers.late").value, "undefined");
}

// The result is the script's completion value: a var statement has none and gives null, and a try
// block passes on the value of its last expression, which the empty statement after it does not
// replace.
TEST(GtkWebView, EvaluationCompletesWithTheLastValue) {
    PageFixture page;
    page.folder.write("index.html", kHome);
    ASSERT_TRUE(page.load("index.html"));
    struct Case {
        std::string script;
        Json value;
    } cases[] = {
        {"'abc'", "abc"},
        {"'{\"a\":1}'", "{\"a\":1}"},  // strings are never parsed
        {"1 + 2", 3},
        {"0.5", 0.5},
        {"true", true},
        {"null", nullptr},
        {"undefined", nullptr},
        {"var x = 1;", nullptr},
        {"({k: [1, 'two'], z: {y: null}})", Json::parse(R"({"k":[1,"two"],"z":{"y":null}})")},
        {"try { 'in try' } catch (e) {};", "in try"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        auto result = e2e::evaluate(*page.webView, c.script);
        ASSERT_TRUE(result.finished);
        // The error is read only when the expectation fails, which is when it holds a value, so
        // the empty optional is not dereferenced on success.
        EXPECT_FALSE(result.error) << *result.error;
        EXPECT_EQ(e2e::unordered(result.value), e2e::unordered(c.value));
    }
    // A throwing script must still complete the evaluation, with an error and a null value, so
    // that a caller does not wait forever.
    auto thrown = e2e::evaluate(*page.webView, "throw new Error('boom')");
    ASSERT_TRUE(thrown.finished);
    ASSERT_TRUE(thrown.error);
    EXPECT_TRUE(thrown.value.is_null());
}

// Scripts that travel to the page together still run each whole and in order: one that throws
// stops only itself, a trailing line comment ends with its script, `var` names are the page's,
// and whatever is sent to the page afterwards (a plain evaluation, a long script that goes alone)
// finds everything sent before it already run.
TEST(GtkWebView, GroupedScriptsRunWholeAndInOrder) {
    PageFixture page;
    page.folder.write("index.html", kHome);
    ASSERT_TRUE(page.load("index.html"));
    e2e::evaluate(*page.webView, "window.__seen = []; 0");

    // The second script pushes 2 and then throws, so 'never' is not added, yet the third still
    // runs. The fourth declares a variable that the fifth reads as 4, which works only if var
    // creates a global of the page.
    for (const char* script : {"__seen.push(1)", "__seen.push(2); throw new Error('two'); __seen.push('never')",
                               "__seen.push(3) // a comment to the line's end", "var __declared = 4",
                               "__seen.push(__declared)"})
        page.webView->evaluateInTurn(script);
    // Sends the collected scripts at once instead of leaving them for the end of the turn.
    page.webView->flushScripts();
    EXPECT_EQ(e2e::evaluate(*page.webView, "__seen").value, Json::parse("[1,2,3,4]"));

    // Given in one turn, they leave when the turn ends, or ahead of anything sent after them.
    e2e::evaluate(*page.webView, "__seen = []; 0");
    // There is no explicit flush in this part. The plain evaluation that pushes 'd' must first
    // send out 'a' and 'c', with the throw between them adding nothing, and the last evaluation
    // does the same for 'g'.
    page.webView->evaluateInTurn("__seen.push('a')");
    page.webView->evaluateInTurn("throw 'b'");
    page.webView->evaluateInTurn("__seen.push('c')");
    page.webView->evaluateJavaScript("__seen.push('d')", nullptr);
    page.webView->evaluateInTurn("__seen.push('e')");
    // 100 * 1024 characters make this script too long to share a group, so it goes alone and must
    // still keep its place between 'e' and 'g'. It records its length, 102400, rather than the
    // text.
    page.webView->evaluateInTurn("__seen.push('" + std::string(100 * 1024, 'f') + "'.length)");
    page.webView->evaluateInTurn("__seen.push('g')");
    EXPECT_EQ(e2e::evaluate(*page.webView, "__seen").value, Json::parse("[\"a\",\"c\",\"d\",\"e\",102400,\"g\"]"));

    // Nothing sent after them: the end of the turn sends them, in groups of bounded size.
    e2e::evaluate(*page.webView, "__seen = []; 0");
    page.messages->messages.clear();
    constexpr int kMany = 20000;
    for (int i = 0; i < kMany; ++i) page.webView->evaluateInTurn("__seen.push(" + std::to_string(i) + ")");
    page.webView->evaluateInTurn("window.webkit.messageHandlers.tessaro.postMessage(__seen.length)");
    // Waits for a message instead of evaluating, because an evaluation would push the scripts out
    // itself and hide whether the end of the turn does so.
    ASSERT_TRUE(e2e::waitUntil([&] { return !page.messages->messages.empty(); }));
    EXPECT_EQ(page.messages->messages[0].body, kMany);
    // The count alone would not show a swap between groups; each value must also equal its index.
    EXPECT_EQ(e2e::evaluate(*page.webView, "__seen.every(function (v, i) { return v === i; })").value, true);
}

TEST(GtkWebView, UserScriptsRunAtDocumentStartInTheMainFrame) {
    PageFixture page([](platform::WebViewConfiguration& c) {
        // The script records the loading state and whether a body exists yet. The page's first
        // inline script copies that into __seen, so "loading:true" proves that the user script ran
        // before it.
        c.userContentController->addUserScript(
            {"window.__early = document.readyState + ':' + (document.body === null);",
             platform::UserScript::InjectionTime::AtDocumentStart, true});
    });
    page.folder.write("index.html",
                      "<!doctype html><html><head><script>window.__seen = window.__early;</script></head>"
                      "<body><iframe id='f' src='frame.html'></iframe></body></html>");
    page.folder.write("frame.html", "<!doctype html><p>frame</p>");
    ASSERT_TRUE(page.load("index.html"));
    EXPECT_EQ(e2e::evaluate(*page.webView, "window.__seen").value, "loading:true");
    // The script has to be absent from the frame. String() turns the missing value into the text
    // "undefined", which differs from the null that means the frame is still loading.
    EXPECT_EQ(e2e::waitForValue(*page.webView,
                                "var d = document.getElementById('f').contentWindow;"
                                "d.document.readyState === 'complete' ? String(d.__early) : null"),
              "undefined");
}

TEST(GtkWebView, NavigationDecisionsCarryTheTypeAndAreKept) {
    PageFixture page;
    page.folder.write("index.html", kHome);
    page.folder.write("other.html", "<!doctype html><title>Other</title>");
    page.folder.write("blocked.html", "<!doctype html><title>Blocked</title>");
    // Stays in force for the whole test. The reloads of index.html between cases pass because
    // their path does not contain "blocked".
    page.navigation->decide = [](const platform::NavigationAction& a) {
        return a.request.url.path().find("blocked") != std::string::npos ? NavigationPolicy::Cancel
                                                                         : NavigationPolicy::Allow;
    };
    struct Case {
        std::string script;
        std::string url;
        NavigationType type;
        bool loads;
    } cases[] = {
        {"document.getElementById('link').click()", "tsrtest://app/other.html", NavigationType::LinkActivated, true},
        {"document.getElementById('blocked').click()", "tsrtest://app/blocked.html", NavigationType::LinkActivated,
         false},
        {"location.href = 'other.html'", "tsrtest://app/other.html", NavigationType::Other, true},
        {"location.href = 'blocked.html#x'", "tsrtest://app/blocked.html#x", NavigationType::Other, false},
        {"document.getElementById('form').submit()", "tsrtest://app/other.html?q=1", NavigationType::FormSubmitted,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // The list is cleared twice in each case: here so that entry 0 is the view's own load, and
        // again before the script so that entry 0 is the navigation the page started.
        page.navigation->actions.clear();
        ASSERT_TRUE(page.load("index.html"));
        // A load of the view's own is the main frame's, whose document it is.
        ASSERT_FALSE(page.navigation->actions.empty());
        ASSERT_TRUE(page.navigation->actions[0].targetFrame);
        EXPECT_TRUE(page.navigation->actions[0].targetFrame->isMainFrame);
        EXPECT_EQ(page.navigation->actions[0].request.mainDocumentURL->absoluteString(), "tsrtest://app/index.html");
        page.navigation->actions.clear();
        const int finished = page.navigation->finished;
        e2e::evaluate(*page.webView, "setTimeout(function () { " + c.script + " }, 0); 0");
        ASSERT_TRUE(e2e::waitUntil([&] { return !page.navigation->actions.empty(); }));
        // Used only before the next wait, since further actions recorded while waiting could move
        // the stored elements.
        const auto& action = page.navigation->actions[0];
        EXPECT_EQ(action.request.url.absoluteString(), c.url);
        EXPECT_EQ(action.navigationType, c.type);
        // The page's own navigations may be a subframe's, as far as WebKitGTK tells: the main
        // document is taken to stay the page shown.
        ASSERT_TRUE(action.targetFrame);
        EXPECT_FALSE(action.targetFrame->isMainFrame);
        ASSERT_TRUE(action.request.mainDocumentURL);
        EXPECT_EQ(action.request.mainDocumentURL->absoluteString(), "tsrtest://app/index.html");
        if (c.loads) {
            ASSERT_TRUE(e2e::waitUntil([&] { return page.navigation->finished > finished; }));
            EXPECT_EQ(page.webView->url()->absoluteString(), c.url);
        } else {
            // The condition is never true, so this just runs the event loop for 0.3 seconds,
            // giving a load that should have been cancelled time to show itself.
            e2e::waitUntil([] { return false; }, 0.3);
            EXPECT_EQ(page.navigation->finished, finished);
            EXPECT_EQ(page.webView->url()->absoluteString(), "tsrtest://app/index.html");
        }
    }
}

TEST(GtkWebView, AnEndedContentProcessIsReportedAndTheViewRecovers) {
    PageFixture page;
    page.folder.write("index.html", kHome);
    ASSERT_TRUE(page.load("index.html"));
    ASSERT_TRUE(page.webView->title());
    page.webView->terminateWebContentProcess();
    // The process ends asynchronously, so the report has to be waited for, and it must come
    // exactly once.
    ASSERT_TRUE(e2e::waitUntil([&] { return page.navigation->terminated == 1; }));
    EXPECT_FALSE(page.webView->title());  // what the shell checks before reloading on resume
    const int finished = page.navigation->finished;
    page.webView->reload();
    ASSERT_TRUE(e2e::waitUntil([&] { return page.navigation->finished > finished; }));
    // Evaluating in the page, rather than asking the view for its title, shows that script runs
    // again after the reload.
    EXPECT_EQ(e2e::evaluate(*page.webView, "document.title").value, "Home");
}

TEST(GtkWebView, SettingsFollowTheConfiguration) {
    PageFixture page([](platform::WebViewConfiguration& c) {
        c.applicationNameForUserAgent = "TessaroTest/1.0";
        c.minimumFontSize = 13;
        c.mediaTypesRequiringUserActionForPlayback = platform::WebViewConfiguration::MediaNone;
    });
    page.folder.write("index.html", kHome);
    ASSERT_TRUE(page.load("index.html"));
    WebKitSettings* settings = webkit_web_view_get_settings(page.webView->webKitWebView());
    EXPECT_EQ(webkit_settings_get_minimum_font_size(settings), 13u);
    EXPECT_FALSE(webkit_settings_get_media_playback_requires_user_gesture(settings));
    EXPECT_FALSE(webkit_settings_get_enable_developer_extras(settings));
    std::string agent = e2e::evaluate(*page.webView, "navigator.userAgent").value.get<std::string>();
    // The leading space in the expected ending shows that the name is added to WebKit's own user
    // agent and does not replace it.
    EXPECT_TRUE(agent.ends_with(" TessaroTest/1.0")) << agent;

    // The custom agent replaces the whole string, including the application name. The page is
    // asked for it after a reload, and polling covers the time in which the old document is still
    // there.
    page.webView->setCustomUserAgent("Custom/2");
    page.webView->setInspectable(true);
    EXPECT_TRUE(webkit_settings_get_enable_developer_extras(settings));
    page.webView->reload();
    EXPECT_EQ(e2e::waitForValue(*page.webView, "navigator.userAgent === 'Custom/2' ? 'yes' : null"), "yes");
}

TEST(GtkWebView, LongPressRecognisersOfTheContentViewActOnTheWebKitWidget) {
    PageFixture page;
    page.folder.write("index.html", kHome);
    ASSERT_TRUE(page.load("index.html"));
    // As on the phone: scroll view first, content view inside it.
    auto scroll = page.webView->subviews().at(0);
    ASSERT_TRUE(scroll->isScrollView());
    auto content = scroll->subviews().at(0);
    auto peer = std::dynamic_pointer_cast<platform::GtkLongPressPeer>(content->peer());
    ASSERT_TRUE(peer);
    // gtk_widget_observe_controllers returns a new list that the caller owns, so it is released
    // after counting. WebKit's widget can have controllers of its own, which is why the test
    // compares with an earlier count and not with a fixed number.
    auto countControllers = [&] {
        GListModel* controllers = gtk_widget_observe_controllers(page.webView->widget());
        guint n = g_list_model_get_n_items(controllers);
        g_object_unref(controllers);
        return n;
    };
    guint before = countControllers();
    content->addLongPressRecognizer({0.45f, 200});
    EXPECT_EQ(peer->installedRecognizers(), 1u);
    // The recogniser is added to the content view, but its controller must appear on the web
    // view's widget, the one that receives the input.
    EXPECT_EQ(countControllers(), before + 1);
    // The page still answers: nothing was drawn over it.
    EXPECT_EQ(e2e::evaluate(*page.webView, "1 + 1").value, 2);
}
