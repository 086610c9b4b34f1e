// The runner in its window with real pages: the bridge both ways, the batch path under load,
// document events, the application scheme, navigation policy, dialogs, new windows, a web
// process crash and URLs opened from outside, all driven through the control protocol.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "LocalHttpServer.h"
#include "RunnerProcess.h"
#include "TestApp.h"

using e2e::RunnerProcess;
using e2e::TestApp;
using e2e::script;

// Follows one command from the page to the Greeter plugin and back, then one for a service that
// has no plugin. The wait for the ready line comes first because the injected script calls
// tessaro.exec, which needs the page's bridge to be up.
TEST(WindowedApp, CommandIsAnsweredThroughTheCallbackScript) {
    TestApp app("", {{"index.html", e2e::bridgePage()}});
    START_RUNNER(runner, app);
    ASSERT_TRUE(runner.waitFor(e2e::logContaining("ready: file://"))) << runner.transcript();
    runner.send(
        script("tessaro.exec(function (g) { log('greeted: ' + g); }, function (e) { log('failed: ' + e); },"
               " 'Greeter', 'greet', ['Ann'])"));
    ASSERT_TRUE(runner.waitFor(e2e::logLine("greeted: Hello, Ann!"))) << runner.transcript();
    // The log line proves that the success callback ran; this finds the script that carried the
    // answer. In ',1,"Hello, Ann!",0, 1)' the first 1 is the status, followed by the message as
    // JSON and the keep flag 0. The callback id before them is not known to the test, so the two
    // parts of the script are searched for separately.
    auto callbacks = runner.received([](const Json& e) {
        return e.value("event", "") == "eval" && e.value("script", "").find("nativeCallback(") != std::string::npos &&
               e.value("script", "").find(",1,\"Hello, Ann!\",0, 1)") != std::string::npos;
    });
    // A second match would mean that the same answer was delivered twice.
    EXPECT_EQ(callbacks.size(), 1u) << runner.transcript();

    // A service config.xml does not name is logged, and the page hears nothing back.
    runner.send(
        script("tessaro.exec(function () { log('answered'); }, function (e) { log('answered'); },"
               " 'NoSuchService', 'x', [])"));
    EXPECT_TRUE(
        runner.waitFor(e2e::logLine("ERROR: Plugin 'NoSuchService' not found, or is not a TSRPlugin. Check "
                                    "your plugin mapping in config.xml.")))
        << runner.transcript();
    EXPECT_TRUE(runner.waitFor(e2e::logContaining("FAILED pluginJSON = [\"NoSuchService")));
    // That nothing was answered can only be checked after giving an answer time to arrive, hence
    // the idle op and the 0.3 seconds of collecting before the record is searched.
    runner.send({{"op", "idle"}});
    runner.collectFor(0.3);
    EXPECT_TRUE(runner.received(e2e::logLine("answered")).empty());
    runner.send({{"op", "quit"}});
    EXPECT_EQ(runner.finish(), 0) << runner.transcript();
}

// Queues 2000 commands in batch mode and checks that each gets its own answer exactly once. The
// page marks index i in answers, so a greeting meant for another command, or a second answer to
// the same one, logs "wrong answer" and is not counted. The closing line is logged only when the
// count reaches n.
TEST(WindowedApp, BatchedCommandsAreAllAnsweredUnderLoad) {
    // The inner function gives each callback its own i. With the var of the loop alone, all
    // callbacks would share one variable, which is already 2000 when the answers come, and would
    // compare with the wrong greeting.
    TestApp app("", {{"index.html", e2e::bridgePage(R"html(<script>
window.answers = {};
window.answered = 0;
function queue(n) {
  tessaro.exec.setBridgeMode('batch');
  for (var i = 0; i < n; i++) {
    (function (i) {
      tessaro.exec(function (g) {
        if (g !== 'Hello, ' + i + '!' || answers[i]) { log('wrong answer for ' + i + ': ' + g); return; }
        answers[i] = true;
        if (++answered === n) { tessaro.exec.setBridgeMode('direct'); log('answered ' + answered + ' of ' + n); }
      }, function (e) { log('failed ' + i + ': ' + e); }, 'Greeter', 'greet', [String(i)]);
    })(i);
  }
}
</script>)html")}});
    START_RUNNER(runner, app);
    ASSERT_TRUE(runner.waitFor(e2e::logContaining("ready: "))) << runner.transcript();
    runner.send(script("queue(2000)"));
    runner.send({{"op", "idle"}});
    // Nothing goes out until the shell's next script fetches the queue along with it.
    runner.collectFor(0.3);
    // The pattern matches the page's closing line, so an empty result shows that the batch did not
    // complete by itself.
    EXPECT_TRUE(runner.received(e2e::logContaining("answered")).empty());
    // The event is sent for its side effect: telling the page about it makes the shell run a
    // script there, and the waiting queue comes back with the result. The 60 seconds leave room
    // for 2000 answers on a slow machine.
    runner.send({{"op", "app"}, {"event", "didBecomeActive"}});
    EXPECT_TRUE(runner.waitFor(e2e::logLine("answered 2000 of 2000"), 60)) << runner.transcript();
    EXPECT_TRUE(runner.received(e2e::logContaining("wrong answer")).empty());
    EXPECT_TRUE(runner.received(e2e::logContaining("failed ")).empty());
    runner.send({{"op", "quit"}});
    EXPECT_EQ(runner.finish(), 0);
}

// Takes the application through one trip to the background and back. The page records the document
// events in the order its listeners hear them, and the list is read once at the end, so the test
// sees the order in the page and not the order of sending.
TEST(WindowedApp, DocumentEventsFollowTheApplicationsBackgroundAndForeground) {
    TestApp app("", {{"index.html", e2e::bridgePage(R"html(<script>
window.seen = [];
['resign', 'pause', 'resume', 'active'].forEach(function (type) {
  document.addEventListener(type, function () { seen.push(type); }, false);
});
</script>)html")}});
    START_RUNNER(runner, app);
    ASSERT_TRUE(runner.waitFor(e2e::logContaining("ready: "))) << runner.transcript();
    for (const char* event : {"willResignActive", "didEnterBackground", "willEnterForeground", "didBecomeActive"})
        runner.send({{"op", "app"}, {"event", event}});
    runner.send({{"op", "idle"}});
    runner.send(script("log('seen: ' + JSON.stringify(seen))"));
    auto seen = runner.waitFor(e2e::logContaining("seen: "));
    ASSERT_TRUE(seen) << runner.transcript();
    // Dropping the 6 characters of "seen: " leaves the JSON array. Parsing is told not to throw,
    // so text that is not JSON gives a value that is no array and fails the next check instead of
    // ending the test with an exception.
    Json types = Json::parse(seen->value("text", "").substr(6), nullptr, false);
    ASSERT_TRUE(types.is_array()) << seen->dump();
    ASSERT_EQ(types.size(), 4u) << types.dump();
    // Gives the position of an event type in the list, or 4 when it is missing, as the search then
    // ends behind the fourth entry. Comparing "resign" with 4 therefore asks only that it came:
    // [resign, pause, resume, active] and [pause, resign, resume, active] both pass.
    auto at = [&](const char* type) { return std::find(types.begin(), types.end(), type) - types.begin(); };
    // "pause" is fired at once, the others on the page's next turn: only "resign" may come after it.
    EXPECT_LT(at("resign"), 4);
    EXPECT_LT(at("pause"), at("resume"));
    EXPECT_LT(at("resume"), at("active"));
    // The page still answered on resume, so the web view was not reloaded.
    EXPECT_TRUE(runner.waitFor(e2e::logLine("TSRWebViewEngine shouldReloadWebView reload: 0")));
}

TEST(WindowedApp, ApplicationSchemeServesThePageItsScriptsAndA404) {
    TestApp app(R"(<preference name="scheme" value="app" />)",
                {{"index.html", e2e::bridgePage(R"html(<script src="js/app.js"></script>
<script>
document.addEventListener('deviceready', function () {
  fetch('missing.css').then(function (r) { log('app.js ' + window.appScript + ', missing.css ' + r.status + ', assets ' + window.TSR_ASSETS_URL); },
                            function (e) { log('fetch failed: ' + e); });
});
</script>)html")},
                 {"js/app.js", "window.appScript = 'ran';"}});
    START_RUNNER(runner, app);
    // This looks only at events already received, so it relies on the load having been reported by
    // the time START_RUNNER is done. The check also has to stop the test on an empty list, because
    // front() is called on it next.
    ASSERT_FALSE(runner.received(e2e::event("load")).empty());
    EXPECT_EQ(runner.received(e2e::event("load")).front().value("url", ""), "app://localhost/index.html");
    EXPECT_TRUE(runner.waitFor(e2e::logLine("ready: app://localhost/index.html"))) << runner.transcript();
    EXPECT_TRUE(runner.waitFor(e2e::logLine("app.js ran, missing.css 404, assets app://localhost")))
        << runner.transcript();
}

// Tries the three outcomes for a tapped link in turn: handed to another application, refused, and
// loaded in the web view. The order matters, because the last link replaces the page that holds
// the other two.
TEST(WindowedApp, NavigationPolicyFollowsTheAllowEntries) {
    // The served page does not load the bridge's script, so it posts the raw message itself:
    // callback id, service, action and arguments. When its line reaches the log, the page has
    // loaded in the web view and run its script.
    e2e::LocalHttpServer server(
        std::map<std::string, std::string>{{"/allowed.html", R"html(<!doctype html><title>allowed</title><script>
window.webkit.messageHandlers.tessaro.postMessage(['INVALID', 'Console', 'logLevel', ['LOG', 'allowed page: ' + location.href]]);
</script>)html"}});
    ASSERT_FALSE(server.baseURL().empty());
    // The server's port is known only at run time, so the entry has * in its place and the link is
    // put together from baseURL().
    TestApp app(
        R"(<allow-navigation href="http://127.0.0.1:*/*" /><allow-intent href="tel:*" />)", {{"index.html",
                                                                                              e2e::bridgePage(R"html(
<a id="tel" href="tel:12345">call</a>
<a id="blocked" href="https://blocked.example/page">blocked</a>
<a id="allowed" href=")html" + server.baseURL() + R"html(/allowed.html">allowed</a>)html")}});
    START_RUNNER(runner, app);
    ASSERT_TRUE(runner.waitFor(e2e::logContaining("ready: "))) << runner.transcript();
    auto cancelled = [](const std::string& url) {
        return [url](const Json& e) {
            return e.value("event", "") == "navigation" && e.value("url", "") == url &&
                   e.value("decision", "") == "cancel";
        };
    };

    // A tapped tel: link goes to another application; the page stays.
    runner.send(script("document.getElementById('tel').click()"));
    auto external = runner.waitFor(e2e::event("openExternal"));
    ASSERT_TRUE(external) << runner.transcript();
    EXPECT_EQ((*external)["url"], "tel:12345");
    // Opening the URL elsewhere does not replace the decision: the web view's own navigation is
    // cancelled as well.
    EXPECT_TRUE(runner.waitFor(cancelled("tel:12345")));

    // A host with no allow-navigation entry is refused, with both lines for a tapped link.
    runner.send(script("document.getElementById('blocked').click()"));
    EXPECT_TRUE(
        runner.waitFor(e2e::logLine("ERROR Internal navigation rejected - <allow-navigation> not set for "
                                    "url='https://blocked.example/page'")))
        << runner.transcript();
    EXPECT_TRUE(
        runner.waitFor(e2e::logLine("ERROR External navigation rejected - <allow-intent> not set for "
                                    "url='https://blocked.example/page'")));
    EXPECT_TRUE(runner.waitFor(cancelled("https://blocked.example/page")));
    // The start page was loaded from a file, so "file:" shows that the refused link did not
    // replace it.
    runner.send({{"op", "idle"}});
    runner.send(script("log('still on ' + location.protocol)"));
    EXPECT_TRUE(runner.waitFor(e2e::logLine("still on file:"))) << runner.transcript();
    // The one event is that of tel:12345 above; a second would mean that the refused link was
    // passed on to another application.
    EXPECT_EQ(runner.received(e2e::event("openExternal")).size(), 1u);

    // An allowed host loads in the web view.
    runner.send(script("document.getElementById('allowed').click()"));
    EXPECT_TRUE(runner.waitFor(e2e::logLine("allowed page: " + server.baseURL() + "/allowed.html")))
        << runner.transcript();
    // Comparing the whole list shows that the page was requested once and that nothing else was
    // asked for.
    EXPECT_EQ(server.requestedPaths(), std::vector<std::string>{"/allowed.html"});
}

// Each case opens one dialog through the control protocol, checks what is on screen, taps a button
// and checks the value given back. All cases share one runner, so their events pile up in one
// record.
TEST(WindowedApp, PageDialogsAreAnsweredByTapping) {
    TestApp app("", {{"index.html", e2e::bridgePage()}});
    START_RUNNER(runner, app);
    ASSERT_TRUE(runner.waitFor(e2e::logContaining("ready: "))) << runner.transcript();
    struct Case {
        std::string name;
        Json dialog;
        // The button to tap and, for a prompt, the text to type first. Without a text the field
        // keeps its default, so tapping OK on the untouched prompt gives back "Bo".
        Json tap;
        Json buttons;
        // A prompt without a default text still has a field, so its expected value is the empty
        // string and not null.
        Json textField;  // null: none
        // The value the page would get: null for an alert or a cancelled prompt, true or false for
        // a confirm, the field's text for a prompt.
        Json result;
    } cases[] = {
        {"alert", {{"kind", "alert"}, {"message", "Hi there"}}, {{"button", "OK"}}, {"OK"}, nullptr, nullptr},
        {"confirm ok",
         {{"kind", "confirm"}, {"message", "Sure?"}},
         {{"button", "OK"}},
         {"OK", "Cancel"},
         nullptr,
         true},
        {"confirm cancel",
         {{"kind", "confirm"}, {"message", "Sure?"}},
         {{"button", "Cancel"}},
         {"OK", "Cancel"},
         nullptr,
         false},
        {"prompt typed",
         {{"kind", "prompt"}, {"message", "Name?"}, {"defaultText", "Bo"}},
         {{"button", "OK"}, {"text", "Ann"}},
         {"OK", "Cancel"},
         "Bo",
         "Ann"},
        {"prompt untouched",
         {{"kind", "prompt"}, {"message", "Name?"}, {"defaultText", "Bo"}},
         {{"button", "OK"}},
         {"OK", "Cancel"},
         "Bo",
         "Bo"},
        {"prompt cancelled",
         {{"kind", "prompt"}, {"message", "Name?"}},
         {{"button", "Cancel"}},
         {"OK", "Cancel"},
         "",
         nullptr},
    };
    size_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Counts the dialogs so far. Events of earlier cases stay in the record, so the third case
        // has to wait for the third alert and the third dialogResult; without the count, the first
        // case's events would satisfy both waits at once.
        ++n;
        Json dialog = c.dialog;
        dialog["op"] = "dialog";
        runner.send(dialog);
        runner.send({{"op", "idle"}});
        auto shown = runner.waitFor(e2e::event("alert"), 20, n);
        ASSERT_TRUE(shown) << runner.transcript();
        EXPECT_EQ((*shown)["title"], "E2E App");
        EXPECT_EQ((*shown)["message"], c.dialog["message"]);
        EXPECT_EQ((*shown)["buttons"], c.buttons);
        // A field that is not reported is read as null, the table's value for a dialog without
        // one. A text field on an alert or a confirm thus fails here too.
        EXPECT_EQ(shown->contains("textField") ? (*shown)["textField"] : Json(), c.textField);
        Json tap = c.tap;
        tap["op"] = "tap";
        runner.send(tap);
        auto answered = runner.waitFor(e2e::event("dialogResult"), 20, n);
        ASSERT_TRUE(answered) << runner.transcript();
        EXPECT_EQ((*answered)["value"], c.result);
    }
    // The page's own dialog: what confirm() returned reaches the page.
    runner.send(script("setTimeout(function () { log('confirm returned ' + confirm('Really?')); }, 0)"));
    runner.send({{"op", "idle"}});
    // confirm() holds up the script that calls it until it is answered, so the page calls it from
    // a timer, after the injected script has returned. The loop left n at 6, one for each case, so
    // the alert awaited here is the seventh.
    ASSERT_TRUE(runner.waitFor(e2e::event("alert"), 20, n + 1));
    runner.send({{"op", "tap"}, {"button", "OK"}});
    EXPECT_TRUE(runner.waitFor(e2e::logLine("confirm returned true"))) << runner.transcript();
    // A tap with no dialog on screen is refused; the run goes on.
    runner.send({{"op", "tap"}, {"button", "OK"}});
    EXPECT_TRUE(runner.waitFor(e2e::event("error")));
}

// Runs the same window.open with and without the preference. The child page logs its own ready
// line wherever it is loaded, so that wait serves both runs, and the window and load events then
// show where it went.
TEST(WindowedApp, WindowOpenMakesAChildWindowOnlyWhenAllowed) {
    const std::map<std::string, std::string> pages{
        {"index.html", e2e::bridgePage()},
        {"child.html", e2e::bridgePage("<p>child</p>")},
    };
    for (bool allowed : {true, false}) {
        SCOPED_TRACE(allowed ? "AllowNewWindows" : "no new windows");
        TestApp app(allowed ? R"(<preference name="AllowNewWindows" value="true" />)" : "", pages);
        START_RUNNER(runner, app);
        ASSERT_TRUE(runner.waitFor(e2e::logContaining("ready: "))) << runner.transcript();
        const std::string childURL = "file://" + app.wwwPath() + "/child.html";
        runner.send(script("window.open('child.html')"));
        ASSERT_TRUE(runner.waitFor(e2e::logLine("ready: " + childURL))) << runner.transcript();
        if (allowed) {
            auto opened = runner.waitFor(e2e::event("window"));
            ASSERT_TRUE(opened) << runner.transcript();
            EXPECT_EQ((*opened)["action"], "opened");
            EXPECT_EQ((*opened)["url"], childURL);
            runner.send({{"op", "closeWindow"}});
            // Opening and closing are both reported as "window" events, so the closing is the
            // second one. Waiting for just one would return the "opened" event again.
            auto closed = runner.waitFor(e2e::event("window"), 20, 2);
            ASSERT_TRUE(closed) << runner.transcript();
            EXPECT_EQ((*closed)["action"], "closed");
            // The page under it is still there.
            runner.send(script("log('main page ' + location.pathname.split('/').pop())"));
            EXPECT_TRUE(runner.waitFor(e2e::logLine("main page index.html"))) << runner.transcript();
        } else {
            // The link opened in place: a load of the main web view, no window.
            auto loads = runner.received(e2e::event("load"));
            // An empty list has to stop the test here, since back() needs an element. The last
            // load is the child's, as the start page was loaded before it.
            ASSERT_FALSE(loads.empty());
            EXPECT_EQ(loads.back()["url"], childURL);
            EXPECT_TRUE(runner.received(e2e::event("window")).empty());
        }
        runner.send({{"op", "quit"}});
        EXPECT_EQ(runner.finish(), 0);
    }
}

// The page logs the same ready line each time it starts, so the reload is recognised by the line's
// second appearance. The command is sent only after that, when the new page has its bridge, and
// its answer shows that commands reach plugins again.
TEST(WindowedApp, PageIsReloadedAfterTheWebProcessCrashes) {
    TestApp app("", {{"index.html", e2e::bridgePage()}});
    START_RUNNER(runner, app);
    const std::string ready = "ready: file://" + app.wwwPath() + "/index.html";
    ASSERT_TRUE(runner.waitFor(e2e::logLine(ready))) << runner.transcript();
    runner.send({{"op", "crash"}});
    EXPECT_TRUE(runner.waitFor(e2e::logContaining("The web content process"))) << runner.transcript();
    // Reloaded: the page starts over and its bridge works again.
    ASSERT_TRUE(runner.waitFor(e2e::logLine(ready), 30, 2)) << runner.transcript();
    runner.send(
        script("tessaro.exec(function (g) { log('after crash: ' + g); }, null, 'Greeter', 'greet', ['again'])"));
    EXPECT_TRUE(runner.waitFor(e2e::logLine("after crash: Hello, again!"))) << runner.transcript();
}

// The first URL is given on the command line, before there is a page to take it, so it has to be
// kept until the page has loaded; the second arrives while the page is running. The count of two
// at the end shows that neither was delivered twice.
TEST(WindowedApp, OpenURLReachesHandleOpenURLBeforeAndAfterTheFirstLoad) {
    TestApp app("", {{"index.html", e2e::bridgePage(R"html(<script>
function handleOpenURL(url) { log('handleOpenURL ' + url); }
</script>)html")}});
    START_RUNNER(runner, app, {"--open-url", "e2eapp://launch/path?x=1"});
    EXPECT_TRUE(runner.waitFor(e2e::logLine("handleOpenURL e2eapp://launch/path?x=1"))) << runner.transcript();
    runner.send({{"op", "openURL"}, {"url", "e2eapp://later"}, {"sourceApplication", "org.example.other"}});
    EXPECT_TRUE(runner.waitFor(e2e::logLine("handleOpenURL e2eapp://later"))) << runner.transcript();
    EXPECT_EQ(runner.received(e2e::logContaining("handleOpenURL ")).size(), 2u);
}

TEST(WindowedApp, SimulatedOpsAreDoneTheWayThePageWouldDoThem) {
    TestApp app("", {{"index.html", e2e::bridgePage()}});
    START_RUNNER(runner, app);
    ASSERT_TRUE(runner.waitFor(e2e::logContaining("ready: "))) << runner.transcript();
    // A script message the page posts.
    runner.send({{"op", "message"}, {"body", {"Greeter7", "Greeter", "greet", {"Op"}}}});
    // The message has the form a page posts: callback id, service, action, arguments. The test
    // picks the id Greeter7 itself, so it can compare the whole callback script and not just parts
    // of it.
    EXPECT_TRUE(runner.waitFor([](const Json& e) {
        return e.value("event", "") == "eval" &&
               e.value("script", "") ==
                   "tessaro.require('tessaro/exec').nativeCallback('Greeter7',1,\"Hello, Op!\",0, 1)";
    })) << runner.transcript();
    // Navigations of each kind the page can start: a link is refused with both lines, a script
    // navigation with the first only.
    struct Case {
        std::string type;
        std::string url;
        bool externalLine;
    } cases[] = {{"linkActivated", "https://blocked.example/link", true},
                 {"formSubmitted", "https://blocked.example/form", false},
                 {"other", "https://blocked.example/other", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        runner.send({{"op", "navigate"}, {"url", c.url}, {"navigationType", c.type}});
        // Each case has a URL of its own, so this cannot match the navigation of an earlier case
        // and needs no count.
        auto decided = runner.waitFor(
            [&](const Json& e) { return e.value("event", "") == "navigation" && e.value("url", "") == c.url; });
        ASSERT_TRUE(decided) << runner.transcript();
        EXPECT_EQ((*decided)["decision"], "cancel");
        EXPECT_TRUE(runner.waitFor(
            e2e::logLine("ERROR Internal navigation rejected - <allow-navigation> not set for url='" + c.url + "'")));
        // A line that must not come cannot be waited for, so the number of matching lines is taken
        // from the record: one for the link, none for the other two kinds.
        runner.send({{"op", "idle"}});
        EXPECT_EQ(runner
                      .received(e2e::logLine("ERROR External navigation rejected - <allow-intent> not set for url='" +
                                             c.url + "'"))
                      .size(),
                  c.externalLine ? 1u : 0u);
    }
}

// Each op must be answered with one error event and none may end the run. They are sent in one go
// and the errors are counted afterwards, not matched to their ops one by one.
TEST(WindowedApp, OpsARealPageCannotTakeAnswerAnError) {
    TestApp app("", {{"index.html", e2e::bridgePage()}});
    START_RUNNER(runner, app);
    const std::vector<Json> ops{
        {{"op", "pageReturns"}, {"value", "[]"}},
        {{"op", "request"}, {"url", "app://localhost/index.html"}},
        {{"op", "failLoad"}, {"error", "gone"}},
        {{"op", "navigate"}, {"url", "https://x.example/"}, {"navigationType", "formResubmitted"}},
        {{"op", "closeWindow"}},
        {{"op", "fly"}},
    };
    for (const auto& op : ops) runner.send(op);
    // A script that throws is reported as well.
    runner.send(script("throw new Error('boom')"));
    // Searches the record anew on each call, so the checks below see the errors that have arrived
    // by then.
    auto errors = [&] { return runner.received(e2e::event("error")); };
    EXPECT_TRUE(runner.waitFor(e2e::event("error"), 20, ops.size() + 1)) << runner.transcript();
    // Six ops and the script that throws make seven errors. The exact number also catches an op
    // that reports twice, and the last error belongs to the script because that was sent last.
    ASSERT_EQ(errors().size(), ops.size() + 1);
    EXPECT_NE(errors().back().value("text", "").find("boom"), std::string::npos);
    // The run went on.
    runner.send(script("log('still running')"));
    EXPECT_TRUE(runner.waitFor(e2e::logLine("still running")));
}

TEST(WindowedApp, ScreenshotIsSavedOnceThePageIsUp) {
    TestApp app("", {{"index.html", e2e::bridgePage("<h1 style='background:#0a0;color:#fff'>up</h1>")}});
    // Declared before the runner, so it is destroyed after it and outlives the process that writes
    // into it.
    e2e::TempFolder out;
    const std::string png = (out.path() / "shot.png").string();
    START_RUNNER(runner, app, {"--screenshot", png});
    auto saved = runner.waitFor(e2e::event("screenshot"), 30);
    ASSERT_TRUE(saved) << runner.transcript();
    EXPECT_EQ((*saved)["path"], png);
    std::ifstream file(png, std::ios::binary);
    // Starts as eight zero bytes. If the file is missing or too short, some of them remain and the
    // comparison with the PNG signature fails.
    std::string header(8, '\0');
    file.read(header.data(), 8);
    EXPECT_EQ(header, std::string("\x89PNG\r\n\x1a\n", 8));
    runner.send({{"op", "quit"}});
    EXPECT_EQ(runner.finish(), 0);
}

// An allow-intent entry lets a tapped link open another application, but it must not let a
// subframe do so just by loading a URL. Both subframe URLs match such an entry, so only the kind
// of navigation can be the reason for refusing them.
TEST(WindowedApp, ASubframeWhoseURLOnlyAnIntentEntryAllowsOpensNothing) {
    TestApp app(R"(<allow-intent href="https://intent.example/*" /><allow-intent href="tel:*" />)",
                {{"index.html", e2e::bridgePage(R"html(<iframe src="https://intent.example/frame"></iframe>
<a id="tel" href="tel:777">call</a>)html")}});
    START_RUNNER(runner, app);
    ASSERT_TRUE(runner.waitFor(e2e::logContaining("ready: "))) << runner.transcript();
    // Matches whatever was decided, so a load that is wrongly allowed fails at the comparison with
    // "cancel" and shows its decision, instead of running into the time limit.
    auto decided = [](const std::string& url) {
        return [url](const Json& e) { return e.value("event", "") == "navigation" && e.value("url", "") == url; };
    };
    // The iframe of the page, and one a script adds later: both refused, neither opened.
    auto frame = runner.waitFor(decided("https://intent.example/frame"));
    ASSERT_TRUE(frame) << runner.transcript();
    EXPECT_EQ((*frame)["decision"], "cancel");
    runner.send({{"op", "navigate"}, {"url", "tel:555"}, {"navigationType", "other"}, {"targetFrame", "sub"}});
    auto scripted = runner.waitFor(decided("tel:555"));
    ASSERT_TRUE(scripted) << runner.transcript();
    EXPECT_EQ((*scripted)["decision"], "cancel");
    runner.send({{"op", "idle"}});
    // Gives a late openExternal half a second to arrive before the record is found empty. The
    // check also makes the first such event after this point the tapped link's.
    runner.collectFor(0.5);
    EXPECT_TRUE(runner.received(e2e::event("openExternal")).empty()) << runner.transcript();

    // A tapped link still goes to the other application.
    runner.send(script("document.getElementById('tel').click()"));
    auto external = runner.waitFor(e2e::event("openExternal"));
    ASSERT_TRUE(external) << runner.transcript();
    EXPECT_EQ((*external)["url"], "tel:777");
}

TEST(WindowedApp, ASchemePreferenceWithCapitalsServesTheApp) {
    TestApp app(R"(<preference name="scheme" value="MyApp" />)",
                {{"index.html", e2e::bridgePage(R"html(<script src="js/app.js"></script>)html")},
                 {"js/app.js", "document.addEventListener('deviceready', function () { log('app.js ran'); });"}});
    START_RUNNER(runner, app);
    EXPECT_TRUE(runner.waitFor(e2e::logLine("ready: myapp://localhost/index.html"))) << runner.transcript();
    EXPECT_TRUE(runner.waitFor(e2e::logLine("app.js ran"))) << runner.transcript();
}

// A signal ends the run, so each gets an app and a runner of its own. The file left in tmp/ tells
// an orderly end from a mere exit: it disappears only if the application went through its
// will-terminate step.
TEST(WindowedApp, SigtermAndSigintTerminateTheApp) {
    for (int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        TestApp app("", {{"index.html", e2e::bridgePage()}});
        START_RUNNER(runner, app);
        ASSERT_TRUE(runner.waitFor(e2e::logContaining("ready: "))) << runner.transcript();
        const std::string leftOver = app.dataPath() + "/tmp/left-over.txt";
        // The unnamed stream is destroyed at the end of the statement, which writes and closes the
        // file before the signal is sent.
        std::ofstream(leftOver) << "x";
        ASSERT_TRUE(std::filesystem::exists(leftOver));
        EXPECT_EQ(runner.finishBySignal(signalNumber), 0) << runner.transcript();
        EXPECT_FALSE(std::filesystem::exists(leftOver)) << "will-terminate empties tmp/";
        // Only the contents are removed; the folder itself has to stay.
        EXPECT_TRUE(std::filesystem::is_directory(app.dataPath() + "/tmp"));
    }
}

// The counterpart of the signal test: quit also ends with status 0 but leaves out the
// will-terminate step, so the file in tmp/ has to be there afterwards.
TEST(WindowedApp, QuitEndsTheRunWithoutTerminating) {
    TestApp app("", {{"index.html", e2e::bridgePage()}});
    START_RUNNER(runner, app);
    ASSERT_TRUE(runner.waitFor(e2e::logContaining("ready: "))) << runner.transcript();
    const std::string leftOver = app.dataPath() + "/tmp/left-over.txt";
    std::ofstream(leftOver) << "x";
    runner.send({{"op", "quit"}});
    EXPECT_EQ(runner.finish(), 0) << runner.transcript();
    EXPECT_TRUE(std::filesystem::exists(leftOver));
}
