// The command delegate: callback ids, the callback script, wrapped evaluations and their scheduling.
#include <gtest/gtest.h>
#include <glib.h>

#include <thread>

#include "BridgeFixture.h"
#include "TSRPlugin.h"
#include "TSRSendResult.h"
#include "platform/Dispatch.h"
#include "platform/ScriptGroupEvaluation.h"
#include "platform/WebView.h"

using tsrtest::okCallback;

// Scripts that reach the engine are recorded in engine->scripts in the order they arrive. A check
// made before platform::runUntilIdle() therefore shows what was evaluated at once, and one made
// after it also shows what was deferred.
class CommandDelegateTest : public tsrtest::BridgeFixture {};

TEST_F(CommandDelegateTest, CallbackIdRules) {
    tsrtest::LogCapture logs;
    auto ok = TSRPluginResult::resultWithStatus(TSRCommandStatus_OK);
    // The id "INVALID" is dropped without a script and without a log line, unlike the malformed
    // ids further down, which are logged. The queue is drained before the checks because a
    // deferred script would otherwise not have shown up yet.
    delegate()->sendPluginResult(ok, "INVALID");
    platform::runUntilIdle();
    EXPECT_TRUE(engine->scripts.empty());
    EXPECT_TRUE(logs.lines().empty());

    // One hundred characters is the longest id accepted; the list of bad ids holds the same string
    // with one more character, 101, which is refused.
    const std::string hundred(100, 'a');
    for (const std::string& id : {std::string("cb.1_x-2"), hundred}) {
        EXPECT_TRUE(delegate()->isValidCallbackId(id)) << id;
    }
    // The id is written between single quotes in the callback script, so a quote inside it would
    // end the literal early and let the rest run as script, as "x');alert(1);//" would. Spaces and
    // non-ASCII letters are refused as well.
    for (const std::string& id : {std::string("a b"), std::string("a'b"), std::string("a\"b"), hundred + "a",
                                  std::string("x');alert(1);//"), std::string("é")}) {
        EXPECT_FALSE(delegate()->isValidCallbackId(id)) << id;
        delegate()->sendPluginResult(ok, id);
    }
    platform::runUntilIdle();
    EXPECT_TRUE(engine->scripts.empty());
    // One line for each of the six bad ids sent in the loop. "INVALID" adds none, and the two
    // valid ids were only checked, not sent.
    EXPECT_EQ(logs.count("Invalid callback id received by sendPluginResult"), 6u);

    // A null id (the page sent none) is refused with the same line, not dropped silently.
    logs.clear();
    tsrSendPluginResult(*delegate(), ok, std::nullopt);
    // The command itself still runs although its id is null, as the single Echo call shows; only
    // its answer is refused.
    queue()->enqueueCommandBatch(R"([[null,"Echo","echo",["x"]]])");
    queue()->executePending();
    platform::runUntilIdle();
    EXPECT_EQ(echo()->calls.size(), 1u);
    EXPECT_TRUE(engine->scripts.empty());
    // One line comes from the direct send and one from Echo's answer to the command with the null
    // id.
    EXPECT_EQ(logs.count("Invalid callback id received by sendPluginResult"), 2u);
}

TEST_F(CommandDelegateTest, CallbackScriptFormat) {
    auto hi = TSRPluginResult::resultWithStatusMessageAsString(TSRCommandStatus_OK, std::string("hi"));
    // The message goes in as JSON, so the string keeps its double quotes, while the id sits in
    // single quotes.
    EXPECT_EQ(TSRCommandDelegateImpl::callbackScript(hi, "Svc1"),
              "tessaro.require('tessaro/exec').nativeCallback('Svc1',1,\"hi\",0, 1)");
    auto err = TSRPluginResult::resultWithStatusMessageToErrorObject(TSRCommandStatus_ERROR, 3);
    err.setKeepCallbackAsBool(true);
    // The error status becomes 9, the message an object holding the code, and keeping the callback
    // turns the fourth argument from 0 into 1.
    EXPECT_EQ(TSRCommandDelegateImpl::callbackScript(err, "id"),
              "tessaro.require('tessaro/exec').nativeCallback('id',9,{\"code\":3},1, 1)");
}

// A result handed over builds its script in the buffer of its large string; the text must be the
// one a copied result gives, whatever the shape of the message.
TEST_F(CommandDelegateTest, HandedOverResultsGiveTheSameScript) {
    const std::string big(200 * 1024, 'A');
    std::string needsEscaping = big;
    // A quote inside the large string has to be escaped, so its text cannot go into the script
    // unchanged.
    needsEscaping[100] = '"';
    // The byte 0xff does not occur in valid UTF-8. The test only asks that both ways of building
    // the script treat it alike.
    std::string notUtf8 = "x\xff";
    const std::vector<TSRPluginResult> results = {
        TSRPluginResult::resultWithStatusMessageAsString(TSRCommandStatus_OK, std::string("small")),
        TSRPluginResult::resultWithStatusMessageAsString(TSRCommandStatus_OK, "data:*/*;base64," + big),
        TSRPluginResult::resultWithStatusMessageAsString(TSRCommandStatus_OK, needsEscaping),
        TSRPluginResult::resultWithStatusMessageAsDictionary(TSRCommandStatus_OK,
                                                             Json{{"TSRType", "ArrayBuffer"}, {"data", big}}),
        TSRPluginResult::resultWithStatusMessageAsDictionary(
            TSRCommandStatus_OK, Json{{"name", "Grüße \"quoted\""}, {"data", big}, {"n", 3}}),
        TSRPluginResult::resultWithStatusMessageAsArray(TSRCommandStatus_OK, Json{1, big, "tail", Json{{"a", big}}}),
        TSRPluginResult::resultWithStatusMessageAsDictionary(TSRCommandStatus_OK, Json{{"bad", notUtf8}, {"data", big}}),
        TSRPluginResult::resultWithStatusMessageAsArrayBuffer(TSRCommandStatus_OK, std::vector<uint8_t>(100000, 7)),
    };
    for (size_t i = 0; i < results.size(); ++i) {
        // Each result is copied out of the const list, because the second call below takes it over
        // and may empty it.
        TSRPluginResult result = results[i];
        // Odd indexes keep the callback and even ones do not, so both values of the flag pass
        // through the comparison.
        result.setKeepCallbackAsBool(i % 2 == 1);
        // The copying call has to come first: after the std::move the content of result can no
        // longer be relied on.
        const std::string copied = TSRCommandDelegateImpl::callbackScript(result, "File" + std::to_string(i));
        EXPECT_EQ(TSRCommandDelegateImpl::callbackScript(std::move(result), "File" + std::to_string(i)), copied) << i;
    }
}

TEST_F(CommandDelegateTest, ResultsOutsideAQueueTurnAreDeferred) {
    auto r = TSRPluginResult::resultWithStatusMessageAsInt(TSRCommandStatus_OK, 5);
    // The test body is not inside a command queue turn, so the script waits for the main loop
    // instead of being evaluated here.
    delegate()->sendPluginResult(r, "later");
    EXPECT_TRUE(engine->scripts.empty());
    platform::runUntilIdle();
    EXPECT_EQ(engine->scripts, (std::vector<std::string>{okCallback("later", "5")}));
}

// Deferred scripts of one turn reach the engine together, in the order sent (callback scripts and
// other scripts alike); a script sent while the turn runs waits for the next one.
TEST_F(CommandDelegateTest, DeferredScriptsOfATurnGoTogetherInOrder) {
    auto ok = [](int n) { return TSRPluginResult::resultWithStatusMessageAsInt(TSRCommandStatus_OK, n); };
    // Anything the fixture left pending is run first, then the record and the counter are reset,
    // so the numbers below belong to this test alone.
    platform::runUntilIdle();
    engine->scripts.clear();
    engine->evaluations = 0;
    delegate()->sendPluginResult(ok(1), "a");
    delegate()->sendPluginResult(ok(2), "b");
    delegate()->evalJs("between()");
    delegate()->sendPluginResult(ok(3), "c");
    // This block is queued between "c" and "d", yet its result is sent only when the block runs,
    // during the turn. Its script therefore comes out after "d", in the following turn.
    platform::dispatchMain([&] { delegate()->sendPluginResult(ok(4), "next"); });
    delegate()->sendPluginResult(ok(5), "d");
    EXPECT_EQ(engine->evaluations, 0u);
    // A single pass of the default main context that does not block. runUntilIdle() would run the
    // next turn too and hide the border between the two.
    g_main_context_iteration(nullptr, FALSE);
    ASSERT_EQ(engine->scripts.size(), 5u);
    EXPECT_EQ(engine->scripts[0], okCallback("a", "1"));
    EXPECT_EQ(engine->scripts[1], okCallback("b", "2"));
    // evalJs wraps its script in other text, so only the part given to it is looked for; the
    // callback scripts are compared whole.
    EXPECT_NE(engine->scripts[2].find("between()"), std::string::npos);
    EXPECT_EQ(engine->scripts[3], okCallback("c", "3"));
    EXPECT_EQ(engine->scripts[4], okCallback("d", "5"));
    platform::runUntilIdle();
    ASSERT_EQ(engine->scripts.size(), 6u);
    EXPECT_EQ(engine->scripts[5], okCallback("next", "4"));
}

TEST_F(CommandDelegateTest, ResultsInsideAQueueTurnAreImmediate) {
    queue()->enqueueCommandBatch(R"([["now","Echo","echo",[1]]])");
    queue()->executePending();
    // There is no runUntilIdle() before this check: executePending ran the command, and its answer
    // was evaluated before the call returned.
    EXPECT_EQ(engine->scripts, (std::vector<std::string>{okCallback("now", "1")}));
}

namespace {
// A web view that takes scripts for the end of the turn; everything it is sent lands in one log.
class TurnWebView : public platform::WebView, public platform::ScriptGroupEvaluation {
public:
    // The log is kept by reference and has to outlive the view; the engine below owns both.
    explicit TurnWebView(std::vector<std::string>& log)
        : WebView({0, 0, 10, 10}, std::make_shared<platform::WebViewConfiguration>()), log_(log) {}
    void loadRequest(const platform::UrlRequest&) override {}
    void loadFileURL(const platform::Url&, const platform::Url&) override {}
    void loadHTMLString(const std::string&, const std::optional<platform::Url>&) override {}
    // The completion is ignored and not called, so a caller that waits for a result from this view
    // gets none.
    void evaluateJavaScript(const std::string& script, platform::JavaScriptCompletion) override {
        log_.push_back("alone: " + script);
    }
    void evaluateInTurn(const std::string& script) override { log_.push_back("in turn: " + script); }
    // Only the moment of the flush is recorded; the scripts were already logged as they came in.
    void flushScripts() override { log_.push_back("flush"); }
    void reload() override {}
    std::optional<platform::Url> url() const override { return std::nullopt; }
    std::optional<std::string> title() const override { return std::nullopt; }

private:
    std::vector<std::string>& log_;
};

// Scripts given to the engine and scripts given to its view end up in the same log, so their order
// can be compared across the two routes.
class TurnEngine : public tsrtest::RecordingEngine {
public:
    TurnEngine() : view(std::make_shared<TurnWebView>(log)) {}
    std::shared_ptr<platform::WebView> engineWebView() const override { return view; }
    void evaluateJavaScript(const std::string& script, TSRJavaScriptCompletion completion) override {
        log.push_back("alone: " + script);
        // The base class still handles the script, which is what makes the batch set with
        // pageReturns come back to the completion.
        RecordingEngine::evaluateJavaScript(script, std::move(completion));
    }
    // Must stay declared before view: members are built in declaration order, and the view's
    // constructor is given a reference to this log.
    std::vector<std::string> log;
    std::shared_ptr<TurnWebView> view;
};
}  // namespace

// Callback scripts, immediate or deferred, go to a web view that groups them for the turn; any
// other script goes alone, in its place among them. Deferred ones leave when their task ends.
TEST_F(CommandDelegateTest, CallbackScriptsTravelWithTheTurnOtherScriptsInTheirPlace) {
    auto turns = std::make_shared<TurnEngine>();
    vc->setWebViewEngine(turns);
    // The complete text evalJs makes of between(): the call runs inside nativeEvalAndFetch, and an
    // exception is logged to the console.
    const std::string between =
        "try{tessaro.require('tessaro/exec').nativeEvalAndFetch(function(){between()})}catch(e){console."
        "log('exception nativeEvalAndFetch : '+e);};";
    // The page hands over these two commands as the answer to the wrapped evaluation below, so
    // their callback scripts follow it.
    turns->pageReturns(R"([["now1","Echo","echo",[1]],["now2","Echo","echo",[2]]])");
    // With false as second argument the script is evaluated immediately instead of being
    // scheduled.
    delegate()->evalJs("between()", false);
    // A slow run (a sanitizer, a loaded machine) may use up the queue's time slice after the first
    // command: the second then runs in a later queue turn, still in turn and in order.
    platform::runUntilIdle();
    EXPECT_EQ(turns->log, (std::vector<std::string>{"alone: " + between, "in turn: " + okCallback("now1", "1"),
                                                   "in turn: " + okCallback("now2", "2")}));

    turns->log.clear();
    delegate()->sendPluginResult(TSRPluginResult::resultWithStatusMessageAsInt(TSRCommandStatus_OK, 3), "later3");
    delegate()->evalJs("between()");
    delegate()->sendPluginResult(TSRPluginResult::resultWithStatusMessageAsInt(TSRCommandStatus_OK, 4), "later4");
    platform::runUntilIdle();
    // The flush comes once, after the last script, and the lone script keeps its place between the
    // two grouped ones.
    EXPECT_EQ(turns->log, (std::vector<std::string>{"in turn: " + okCallback("later3", "3"), "alone: " + between,
                                                   "in turn: " + okCallback("later4", "4"), "flush"}));
}

TEST_F(CommandDelegateTest, FlushWithDelayedJsDefersEvenInsideTheTurn) {
    queue()->enqueueCommandBatch(R"([["d","Echo","echo",[1]]])");
    // The command runs during this call, as the Echo count shows, but its script is held back even
    // though it was sent inside a queue turn.
    delegate()->flushCommandQueueWithDelayedJs();
    EXPECT_EQ(echo()->calls.size(), 1u);
    EXPECT_TRUE(engine->scripts.empty());
    platform::runUntilIdle();
    EXPECT_EQ(engine->scripts.size(), 1u);
}

TEST_F(CommandDelegateTest, ResultsFromWorkerThreadsAreEvaluatedOnTheMainThread) {
    std::atomic<int> sent{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads are already
        // running; the rest is shared by reference and outlives them, since they are joined below.
        workers.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                delegate()->sendPluginResult(TSRPluginResult::resultWithStatusMessageAsInt(TSRCommandStatus_OK, i),
                                             "w" + std::to_string(t));
                ++sent;
            }
        });
    }
    // Meanwhile the main thread runs the queue.
    for (int i = 0; i < 20; ++i) {
        queue()->enqueueCommandBatch(R"([["m","Echo","echo",[0]]])");
        queue()->executePending();
    }
    // All workers must have finished sending before the loop is drained, or late results would be
    // missing from the count.
    for (auto& w : workers) w.join();
    platform::runUntilIdle();
    // Four workers with 25 results each make 100, and the 20 commands run on the main thread add
    // one script each.
    EXPECT_EQ(engine->scripts.size(), 120u);
}

TEST_F(CommandDelegateTest, RunInBackgroundRunsOffTheMainThread) {
    // Atomic because a worker thread writes it and the test thread reads it.
    std::atomic<bool> offMain{false};
    delegate()->runInBackground([&] { offMain = !platform::isMainThread(); });
    platform::runUntilIdle();
    EXPECT_TRUE(offMain);
}

TEST_F(CommandDelegateTest, EvalJsWrapsAndRunsThePagesPendingCommands) {
    engine->pageReturns(R"([["fromPage","Echo","echo",["x"]]])");
    delegate()->evalJs("doSomething()", false);
    ASSERT_GE(engine->scripts.size(), 2u);
    EXPECT_EQ(engine->scripts[0],
              "try{tessaro.require('tessaro/exec').nativeEvalAndFetch(function(){doSomething()})}catch(e){console."
              "log('exception nativeEvalAndFetch : '+e);};");
    EXPECT_EQ(engine->scripts[1], okCallback("fromPage", "\"x\""));

    engine->scripts.clear();
    delegate()->evalJs("scheduled()");
    EXPECT_TRUE(engine->scripts.empty());
    platform::runUntilIdle();
    // The page's batch was used up by the first evaluation, so this time the wrapped script stands
    // alone.
    EXPECT_EQ(engine->scripts.size(), 1u);
}

TEST_F(CommandDelegateTest, PathForResourceLooksInTheWebFolder) {
    bundleDir.write("www/js/app.js", "x");
    EXPECT_EQ(delegate()->pathForResource("index.html"), bundleDir.path() + "/www/index.html");
    EXPECT_EQ(delegate()->pathForResource("js/app.js"), bundleDir.path() + "/www/js/app.js");
    // A file that does not exist gives an empty result, not the path where it would have been.
    EXPECT_FALSE(delegate()->pathForResource("js/none.js"));
}

TEST_F(CommandDelegateTest, SettingsAndInstancesComeFromTheViewController) {
    // The value comes first and the key second. The key is found again in lower case, so lookup
    // does not depend on case.
    vc->settings()->setTessaroSetting("v", "SomeKey");
    EXPECT_EQ(delegate()->settings()->tessaroSettingForKey("somekey"), "v");
    // Plug-in names ignore case too, and both routes give the same instance.
    EXPECT_EQ(delegate()->getCommandInstance("echo"), vc->getCommandInstance("ECHO"));
    bool called = false;
    delegate()->setUrlTransformer([&](const platform::Url& u) {
        called = true;
        return u;
    });
    delegate()->urlTransformer()(platform::Url::fileURLWithPath("/x"));
    EXPECT_TRUE(called);
}
