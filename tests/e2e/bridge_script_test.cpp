// The page-side bridge script in a real page: commands out through script messages, results back
// through the callback script, batch mode through the wrapped evaluation, binary values, events.
#include <gtest/gtest.h>

#include <algorithm>

#include "E2eSupport.h"

using e2e::PageFixture;

namespace {

// window.__log holds one array per callback: the kind given to record, then each argument. An
// ArrayBuffer would not survive the trip to the test as JSON, so show turns it into {bytes:
// [...]}. window.__ready counts the deviceready calls instead of setting a flag, so a second
// firing would be noticed.
const char* kBridgePage = R"html(<!doctype html><html><head>
<script src="tessaro.js"></script>
<script>
window.__ready = 0;
document.addEventListener('deviceready', function () { window.__ready++; });
window.__log = [];
function show(v) { return v instanceof ArrayBuffer ? {bytes: Array.prototype.slice.call(new Uint8Array(v))} : v; }
function record(kind) {
  return function () { window.__log.push([kind].concat(Array.prototype.map.call(arguments, show))); };
}
</script></head><body>bridge</body></html>)html";

// The callback script exactly as the shell writes it.
std::string callbackScript(const std::string& id, int status, const Json& message, bool keep) {
    // The message is placed as JSON, which the page reads as a JavaScript literal. For id Echo1,
    // status 1, message "hi" and keep false the call reads nativeCallback('Echo1',1,"hi",0, 1).
    // The id is quoted but not escaped, which is why the characters allowed in ids matter.
    return "tessaro.require('tessaro/exec').nativeCallback('" + id + "'," + std::to_string(status) + "," +
           message.dump() + "," + (keep ? "1" : "0") + ", 1)";
}

// The evaluation wrapper the shell puts around every script it sends.
std::string wrapped(const std::string& script) {
    // What nativeEvalAndFetch returns is the completion value of the try statement, and so the
    // value of the whole evaluation; that is how queued commands reach the caller. Script text
    // goes in as a function body, so its own variables stay local, and a test that wants to see an
    // effect sets it on window.
    return "try{tessaro.require('tessaro/exec').nativeEvalAndFetch(function(){" + script +
           "})}catch(e){console.log('exception nativeEvalAndFetch : '+e);};";
}

// Serves the bridge and the page from the fixture's folder and reads what the page posts. Both
// files are written in the constructor, so a test only has to load index.html. `configure` can
// change the web view's configuration first.
struct BridgePage : PageFixture {
    explicit BridgePage(const std::function<void(platform::WebViewConfiguration&)>& configure = {})
        : PageFixture(configure) {
        folder.write("tessaro.js", e2e::bridgeScriptSource());
        folder.write("index.html", kBridgePage);
    }
    // The next command the page sent.
    Json nextCommand() {
        // Messages stay in the fixture's list and `taken` moves past the ones already read, so
        // commands come out in the order they were sent. On a timeout the result is a null Json
        // and `taken` stays put; callers check is_array() before indexing.
        size_t seen = taken;
        if (!e2e::waitUntil([&] { return messages->messages.size() > seen; })) return nullptr;
        return messages->messages[taken++].body;
    }
    Json log() { return e2e::evaluate(*webView, "window.__log").value; }
    size_t taken = 0;
};

}  // namespace

// Each case sends one command, then answers its callback id with a list of results and compares
// all the callback calls at once. The kept case shows the rules: status 1 with keep logs 1, status
// 0 logs nothing but keeps the callback, the next result logs 2 and forgets it, and the last one,
// 3, finds no callback and is ignored.
TEST(BridgeScript, ExecRoundTripCallsTheCallbacksTheResultsSelect) {
    struct Result {
        int status;
        Json message;
        bool keep;
    };
    struct Case {
        std::string name;
        std::vector<Result> results;
        Json log;
    } cases[] = {
        {"ok", {{1, "hi", false}}, Json::parse(R"([["ok","hi"]])")},
        {"error", {{9, "bad", false}}, Json::parse(R"([["fail","bad"]])")},
        {"error object", {{7, {{"code", 3}}, false}}, Json::parse(R"([["fail",{"code":3}]])")},
        {"null message", {{1, nullptr, false}}, Json::parse(R"([["ok",null]])")},
        {"kept callback", {{1, 1, true}, {0, nullptr, true}, {1, 2, false}, {1, 3, false}},
         Json::parse(R"([["ok",1],["ok",2]])")},
        {"no result forgets", {{0, nullptr, false}, {1, "late", false}}, Json::array()},
    };
    BridgePage page;
    ASSERT_TRUE(page.load("index.html"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The page is shared by all cases, so the log is emptied first. The closing 0 gives the
        // evaluation a plain value to return.
        e2e::evaluate(*page.webView,
                      "window.__log = []; tessaro.exec(record('ok'), record('fail'), 'Echo', 'echo', ['hi', 2]); 0");
        Json command = page.nextCommand();
        ASSERT_TRUE(command.is_array()) << command.dump();
        ASSERT_EQ(command.size(), 4u);
        EXPECT_EQ(command[1], "Echo");
        EXPECT_EQ(command[2], "echo");
        EXPECT_EQ(command[3], Json::parse(R"(["hi",2])"));
        const std::string id = command[0].get<std::string>();
        for (const auto& r : c.results) {
            auto done = e2e::evaluate(*page.webView, callbackScript(id, r.status, r.message, r.keep));
            // Results for an id that is already forgotten must pass quietly too, so each one is
            // checked for errors.
            ASSERT_TRUE(done.finished);
            EXPECT_FALSE(done.error) << *done.error;
        }
        EXPECT_EQ(page.log(), c.log);
    }
}

TEST(BridgeScript, CallbackIdsPassTheShellsCheck) {
    BridgePage page;
    ASSERT_TRUE(page.load("index.html"));
    // One to 100 characters, only ASCII letters, digits, dot, underscore and hyphen.
    auto allowed = [](const std::string& id) {
        return !id.empty() && id.size() <= 100 && std::all_of(id.begin(), id.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        });
    };
    std::set<std::string> ids;
    // Service names that would break the rule if they were copied into the id: a space, slash,
    // backslash escape and quotes, 150 characters, accented letters and an empty name. The doubled
    // backslashes leave the escapes for JavaScript to read, not C++.
    for (std::string service : {std::string("Echo"), std::string("My Service/\\\"x'"), std::string(150, 'a'),
                                std::string("\\u00e9t\\u00e9"), std::string("")}) {
        SCOPED_TRACE(service);
        // Twice for each service, and the set spans all of them, so ids may repeat neither within
        // a service nor between two names that look alike once cleaned up.
        for (int i = 0; i < 2; ++i) {
            e2e::evaluate(*page.webView, "tessaro.exec(record('ok'), null, \"" + service + "\", 'a', []); 0");
            Json command = page.nextCommand();
            ASSERT_TRUE(command.is_array());
            const std::string id = command[0].get<std::string>();
            EXPECT_TRUE(allowed(id)) << id;
            EXPECT_TRUE(ids.insert(id).second) << "repeated id " << id;
        }
    }
    // Without callbacks nothing waits for an answer.
    e2e::evaluate(*page.webView, "tessaro.exec(null, null, 'Echo', 'quiet', []); 0");
    EXPECT_EQ(page.nextCommand()[0], "INVALID");
}

// Follows the queue through its whole life: filled in batch mode, emptied by a wrapped evaluation,
// emptied again when the script throws, and flushed on the way back to direct mode. No message is
// posted before that switch, so nextCommand starts with "four".
TEST(BridgeScript, BatchModeQueuesCommandsForTheWrappedEvaluation) {
    BridgePage page;
    ASSERT_TRUE(page.load("index.html"));
    e2e::evaluate(*page.webView,
                  "tessaro.exec.setBridgeMode('batch');"
                  "tessaro.exec(record('ok'), null, 'Svc', 'one', [1]);"
                  "tessaro.exec(null, null, 'Svc', 'two', [{k: 'v', a: 1}]); 0");
    // The condition is never true, so this simply lets 0.2 seconds pass for a stray message to
    // arrive before the list is checked.
    e2e::waitUntil([] { return false; }, 0.2);
    EXPECT_TRUE(page.messages->messages.empty());

    // The wrapper runs the script and returns the queue as JSON text, a string holding an array of
    // [id, service, action, arguments].
    auto fetched = e2e::evaluate(*page.webView, wrapped("window.__inner = 'ran';"));
    ASSERT_TRUE(fetched.value.is_string()) << fetched.value.dump();
    Json batch = Json::parse(fetched.value.get<std::string>());
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[0][1], "Svc");
    EXPECT_EQ(batch[0][2], "one");
    // The batch is text, so it keeps the page's key order exactly.
    EXPECT_EQ(batch[1], Json::parse(R"(["INVALID","Svc","two",[{"k":"v","a":1}]])"));
    EXPECT_EQ(e2e::evaluate(*page.webView, "window.__inner").value, "ran");

    // Fetched once only; a failing script still hands over what is queued.
    EXPECT_EQ(e2e::evaluate(*page.webView, wrapped("")).value, "");
    e2e::evaluate(*page.webView, "tessaro.exec(null, null, 'Svc', 'three', []); 0");
    // "three" was queued before the script threw; the error must not cost the command its
    // delivery. The direct fetch below then finds the queue empty.
    auto afterThrow = e2e::evaluate(*page.webView, wrapped("throw new Error('x');"));
    ASSERT_TRUE(afterThrow.value.is_string());
    EXPECT_EQ(Json::parse(afterThrow.value.get<std::string>())[0][2], "three");
    EXPECT_EQ(e2e::evaluate(*page.webView, "tessaro.require('tessaro/exec').nativeFetchMessages()").value, "");

    // Back to direct: what is still queued is sent, and so is what follows.
    e2e::evaluate(*page.webView, "tessaro.exec(null, null, 'Svc', 'four', []); tessaro.exec.setBridgeMode('direct');"
                                 "tessaro.exec(null, null, 'Svc', 'five', []); 0");
    EXPECT_EQ(page.nextCommand()[2], "four");
    EXPECT_EQ(page.nextCommand()[2], "five");
}

TEST(BridgeScript, ArrayBuffersTravelBothWays) {
    BridgePage page;
    ASSERT_TRUE(page.load("index.html"));
    // The second argument is a view of the middle of a buffer: subarray(1, 3) of 7, 9, 8, 6 is 9,
    // 8, so the expected "CQg=" holds two bytes and not the whole buffer. The nested byteLength is
    // an ordinary number and travels unchanged.
    e2e::evaluate(*page.webView,
                  "window.__log = []; tessaro.exec(record('ok'), record('fail'), 'Bin', 'send',"
                  " [new Uint8Array([0, 1, 2, 255]).buffer, new Uint8Array([7, 9, 8, 6]).subarray(1, 3), 'x',"
                  " [new Uint8Array([1]).buffer.byteLength]]); 0");
    Json command = page.nextCommand();
    ASSERT_TRUE(command.is_array());
    EXPECT_EQ(e2e::unordered(command[3]), e2e::unordered(Json::parse(R"([{"TSRType":"ArrayBuffer","data":"AAEC/w=="},)"
                                                                     R"({"TSRType":"ArrayBuffer","data":"CQg="},"x",[1]])")));
    const std::string id = command[0].get<std::string>();

    struct Case {
        std::string name;
        Json message;
        // A multipart message becomes several callback arguments, which is why its log entry has
        // "s", the bytes and 5 side by side after "ok". An object with an unknown TSRType reaches
        // the callback as it is, its data not decoded.
        Json log;
    } cases[] = {
        {"binary", Json::parse(R"({"TSRType":"ArrayBuffer","data":"AAEC/w=="})"),
         Json::parse(R"([["ok",{"bytes":[0,1,2,255]}]])")},
        {"multipart",
         Json::parse(R"({"TSRType":"MultiPart","messages":["s",{"TSRType":"ArrayBuffer","data":"CQg="},5]})"),
         Json::parse(R"([["ok","s",{"bytes":[9,8]},5]])")},
        {"other typed object", Json::parse(R"({"TSRType":"Other","data":"AA=="})"),
         Json::parse(R"([["ok",{"TSRType":"Other","data":"AA=="}]])")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::evaluate(*page.webView, "window.__log = []; 0");
        // Keep is true, so the callback from the single exec above stays registered and serves all
        // three cases.
        e2e::evaluate(*page.webView, callbackScript(id, 1, c.message, true));
        EXPECT_EQ(e2e::unordered(page.log()), e2e::unordered(c.log));
    }
}

TEST(BridgeScript, DeviceReadyFiresOnceAndReachesLateListeners) {
    BridgePage page;
    ASSERT_TRUE(page.load("index.html"));
    ASSERT_EQ(e2e::waitForValue(*page.webView, "window.__ready > 0 ? window.__ready : null"), 1);
    // Added after the event has fired, this listener must still be called. The final check that
    // __ready is still 1 shows that the first listener wasn't called again for it.
    e2e::evaluate(*page.webView,
                  "document.addEventListener('deviceready', function (e) { window.__late = e.type; }); 0");
    EXPECT_EQ(e2e::waitForValue(*page.webView, "window.__late"), "deviceready");
    // Other events still go through the ordinary listener list.
    e2e::evaluate(*page.webView,
                  "document.addEventListener('custom', function () { window.__custom = 'yes'; });"
                  "document.dispatchEvent(new Event('custom')); 0");
    EXPECT_EQ(e2e::evaluate(*page.webView, "window.__custom").value, "yes");
    EXPECT_EQ(e2e::evaluate(*page.webView, "window.__ready").value, 1);
}

TEST(BridgeScript, DocumentAndWindowEventsCarryTheirData) {
    BridgePage page;
    ASSERT_TRUE(page.load("index.html"));
    // A missing `a` is recorded as null because undefined has no place in JSON; this is the null
    // that the pause event shows.
    e2e::evaluate(*page.webView,
                  "window.__events = [];"
                  "['resume', 'pause'].forEach(function (t) { document.addEventListener(t, function (e) {"
                  " window.__events.push([e.type, e.a === undefined ? null : e.a]); }); });"
                  "window.addEventListener('native.keyboardshow', function (e) {"
                  " window.__events.push([e.type, e.keyboardHeight]); }); 0");
    // Detached events come later; an event fired with bNoDetach arrives during the call.
    EXPECT_EQ(e2e::evaluate(*page.webView,
                            "tessaro.fireDocumentEvent('resume', {a: 1});"
                            "tessaro.fireDocumentEvent('pause', null, true);"
                            "tessaro.fireWindowEvent('native.keyboardshow', {keyboardHeight: 300});"
                            "JSON.stringify(window.__events)")
                  .value,
              R"([["pause",null]])");
    EXPECT_EQ(e2e::waitForValue(*page.webView, "window.__events.length === 3 ? window.__events : null"),
              Json::parse(R"([["pause",null],["resume",1],["native.keyboardshow",300]])"));
}

TEST(BridgeScript, WithoutANativeSideExecFailsInsteadOfThrowing) {
    // Taking the handler away leaves the page with the bridge script but nothing to post to.
    BridgePage page([](platform::WebViewConfiguration& c) { c.userContentController->removeScriptMessageHandler("tessaro"); });
    ASSERT_TRUE(page.load("index.html"));
    // The value 'sent' is reached only if exec returns normally; the failure then arrives through
    // the fail callback, which is polled for.
    auto done = e2e::evaluate(*page.webView,
                              "window.__log = []; tessaro.exec(record('ok'), record('fail'), 'Echo', 'echo', []); 'sent'");
    EXPECT_EQ(done.value, "sent");
    Json log = e2e::waitForValue(*page.webView, "window.__log.length ? window.__log : null");
    ASSERT_TRUE(log.is_array());
    EXPECT_EQ(log[0][0], "fail");
    EXPECT_EQ(e2e::evaluate(*page.webView, "typeof tessaro.require('tessaro/exec').nativeCallback").value, "function");
    EXPECT_TRUE(e2e::evaluate(*page.webView, "tessaro.require('no/such/module')").error);
}

TEST(BridgeScript, MalformedCallsFailWithoutSendingAnything) {
    BridgePage page;
    ASSERT_TRUE(page.load("index.html"));
    // Arguments that are not an array, an action that is null and a service that is a number: each
    // must reach the fail callback.
    for (std::string call : {"tessaro.exec(record('ok'), record('fail'), 'Echo', 'echo', 'not an array')",
                             "tessaro.exec(record('ok'), record('fail'), 'Echo', null, [])",
                             "tessaro.exec(record('ok'), record('fail'), 42, 'echo', [])"}) {
        SCOPED_TRACE(call);
        e2e::evaluate(*page.webView, "window.__log = []; " + call + "; 0");
        Json log = e2e::waitForValue(*page.webView, "window.__log.length ? window.__log : null");
        ASSERT_TRUE(log.is_array());
        EXPECT_EQ(log[0][0], "fail");
    }
    // Waits out 0.2 seconds first, since a message sent by mistake could arrive after the fail
    // callback has run.
    e2e::waitUntil([] { return false; }, 0.2);
    EXPECT_TRUE(page.messages->messages.empty());
}
