// The command queue: batches in arrival order, background parsing, turns, bad input, execute.
#include <glib.h>
#include <gtest/gtest.h>

#include <thread>

#include "BridgeFixture.h"
#include "TSRPluginClassRegistry.h"
#include "platform/Dispatch.h"

using tsrtest::okCallback;

namespace {
// The argument is pasted in as raw JSON, so a string has to bring its own quotes. entry("cb1")
// gives ["cb1","Echo","echo",[1]].
std::string entry(const std::string& id, const std::string& action = "echo", const std::string& arg = "1") {
    return "[\"" + id + "\",\"Echo\",\"" + action + "\",[" + arg + "]]";
}

std::string batchOf(const std::vector<std::string>& entries) {
    std::string out = "[";
    for (size_t i = 0; i < entries.size(); ++i) out += (i ? "," : "") + entries[i];
    return out + "]";
}

// A batch text of at least `minSize` characters whose ids carry the prefix.
std::string bigBatch(const std::string& prefix, size_t minSize, size_t& count) {
    // count is an output: it ends as the number of entries, whose ids run from the prefix with 0
    // to the prefix with count - 1.
    std::vector<std::string> entries;
    std::string text;
    for (count = 0; text.size() < minSize; ++count) {
        entries.push_back(entry(prefix + std::to_string(count)));
        // The whole text is rebuilt in each round so that the size tested by the loop includes the
        // commas and brackets.
        text = batchOf(entries);
    }
    return text;
}
}  // namespace

// echo()->calls lists the ids of the commands that reached the Echo plug-in, in order, and most
// checks on ordering below compare against it.
class CommandQueueTest : public tsrtest::BridgeFixture {};

namespace {
// A third-party plug-in that throws: from its action, and from work it hands to the background.
class ThrowingPlugin : public TSRPlugin {
public:
    TSR_PLUGIN_CLASS(ThrowingPlugin)
    ThrowingPlugin() {
        registerAction("strict", &ThrowingPlugin::strict);
        registerAction("background", &ThrowingPlugin::background);
    }
    // A throwing JSON accessor on an argument the page did not send.
    void strict(const TSRInvokedUrlCommand& command) { (void)command.arguments().at(3).get<std::string>(); }
    void background(const TSRInvokedUrlCommand& command) {
        // The argument is read here and captured by value, since the task runs on another thread
        // and the command reference may no longer be valid by then.
        const bool outOfMemory = command.argumentAtIndex(0) == "memory";
        commandDelegate()->runInBackground([outOfMemory] {
            if (outOfMemory) throw std::bad_alloc();
            // An int is not a std::exception, so only a catch-all handler can stop it, and it has
            // no message to log.
            throw 42;
        });
    }
};
}  // namespace

TEST_F(CommandQueueTest, AThrowingActionIsLoggedAndTheCommandsAfterItRun) {
    vc->registerPluginWithName(std::make_shared<ThrowingPlugin>(), "Thrower");
    tsrtest::LogCapture logs;
    // The throwing command sits between two good ones, with a further batch behind it, so both the
    // rest of its batch and the following batch are checked.
    queue()->enqueueCommandBatch(batchOf({entry("before"), R"(["t1","Thrower","strict",[]])", entry("after")}));
    queue()->enqueueCommandBatch(batchOf({entry("next")}));
    queue()->executePending();
    platform::runUntilIdle();
    EXPECT_EQ(echo()->calls, (std::vector<std::string>{"before", "after", "next"}));
    EXPECT_TRUE(logs.contains("ERROR: Method 'strict:' of Plugin 'Thrower' (ThrowingPlugin) threw: "));
    EXPECT_TRUE(logs.contains("out_of_range")) << logs.lines().back();
    // The executing flag has to be cleared even when an action throws, because executePending does
    // nothing while a turn is marked as running.
    EXPECT_FALSE(queue()->currentlyExecuting());

    // The direct path goes through the same boundary.
    TSRInvokedUrlCommand direct(Json::array(), "t2", "Thrower", "strict");
    // The result is true although the action throws: it tells that the plug-in and method were
    // found and called, not that the action succeeded.
    EXPECT_TRUE(queue()->execute(direct));
}

TEST_F(CommandQueueTest, ABackgroundTaskThatThrowsIsLoggedWithTheActionThatStartedIt) {
    vc->registerPluginWithName(std::make_shared<ThrowingPlugin>(), "Thrower");
    tsrtest::LogCapture logs;
    for (const char* kind : {"memory", "other"}) {
        TSRInvokedUrlCommand command(Json::array({kind}), "t", "Thrower", "background");
        // The action only starts the task, so execute succeeds in both rounds; the exception is
        // raised later on a worker and shows up only in the log.
        EXPECT_TRUE(queue()->execute(command));
    }
    platform::runUntilIdle();
    EXPECT_TRUE(logs.hasLine("ERROR: A background task of plugin 'Thrower', action 'background' threw: out of memory "
                             "(std::bad_alloc)"));
    EXPECT_TRUE(logs.hasLine("ERROR: A background task of plugin 'Thrower', action 'background' threw: an exception "
                             "that is not a std::exception"));
    // The workers still run tasks.
    bool ran = false;
    delegate()->runInBackground([&ran] { ran = true; });
    platform::runUntilIdle();
    EXPECT_TRUE(ran);
}

TEST_F(CommandQueueTest, RunsABatchAndAnswersEachCommand) {
    queue()->enqueueCommandBatch(batchOf({entry("cb1", "echo", "\"hi\""), entry("cb2", "echo", "{\"a\":1}")}));
    queue()->executePending();
    platform::runUntilIdle();  // a slow build may need more than one turn
    // An ASSERT, because the lines below index into the vector and must not run if a script is
    // missing.
    ASSERT_EQ(engine->scripts.size(), 2u);
    EXPECT_EQ(engine->scripts[0], okCallback("cb1", "\"hi\""));
    EXPECT_EQ(engine->scripts[1], okCallback("cb2", "{\"a\":1}"));
    EXPECT_EQ(queue()->pendingBatchCount(), 0u);
}

TEST_F(CommandQueueTest, ABigBatchParsedInTheBackgroundStillRunsFirst) {
    size_t bigCount = 0;
    std::string big = bigBatch("big", 5000, bigCount);
    // Makes sure the batch really is long enough for background parsing. If the threshold were
    // raised above its size, the test would fail here instead of quietly checking the ordinary
    // path.
    ASSERT_GE(big.size(), TSRCommandQueue::kBackgroundParseThreshold);
    queue()->enqueueCommandBatch(big);
    // Short enough to be parsed at once, so it is ready before the big one may be; it still has to
    // wait its turn.
    queue()->enqueueCommandBatch(batchOf({entry("small")}));
    queue()->executePending();  // the big batch is still parsing or just done: nothing may overtake it
    platform::runUntilIdle();
    auto calls = echo()->calls;
    ASSERT_EQ(calls.size(), bigCount + 1);
    EXPECT_EQ(calls.front(), "big0");
    EXPECT_EQ(calls.back(), "small");
}

TEST_F(CommandQueueTest, ReentrantExecutePendingReturnsAndWorkKeepsItsOrder) {
    // An action that enqueues another batch and calls executePending from inside a running turn.
    struct Reentrant : TSRPlugin {
        TSR_PLUGIN_CLASS(Reentrant)
        std::vector<std::string>* order;
        std::weak_ptr<TSRCommandQueue> queue;
        explicit Reentrant(std::vector<std::string>* o) : order(o) {
            registerAction("first", [this](const TSRInvokedUrlCommand&) {
                order->push_back("first");
                auto q = queue.lock();
                EXPECT_TRUE(q->currentlyExecuting());
                q->enqueueCommandBatch(R"([["c3","R","later",[]]])");
                // A turn is already running, so this call returns without running anything and the
                // new batch just stays queued.
                q->executePending();
                order->push_back("after-nested-call");
            });
            registerAction("second", [this](const TSRInvokedUrlCommand&) { order->push_back("second"); });
            registerAction("later", [this](const TSRInvokedUrlCommand&) { order->push_back("later"); });
        }
    };
    std::vector<std::string> order;
    auto plugin = std::make_shared<Reentrant>(&order);
    // Must be set before the batch runs, because the first action locks this pointer and uses the
    // queue without checking it.
    plugin->queue = queue();
    vc->registerPluginWithName(plugin, "R");
    queue()->enqueueCommandBatch(R"([["c1","R","first",[]],["c2","R","second",[]]])");
    queue()->executePending();
    platform::runUntilIdle();
    // "after-nested-call" directly after "first" shows that the nested call ran nothing, and
    // "later" at the end shows that the new batch waited for the rest of the current one.
    EXPECT_EQ(order, (std::vector<std::string>{"first", "after-nested-call", "second", "later"}));
    EXPECT_FALSE(queue()->currentlyExecuting());
}

TEST_F(CommandQueueTest, YieldsAfterAboutEightMilliseconds) {
    std::vector<std::string> entries;
    // Five commands of 3 ms need at least 15 ms, well over the limit of one turn. After three of
    // them about 9 ms have passed, so at least two are left over.
    for (int i = 0; i < 5; ++i) entries.push_back(entry("s" + std::to_string(i), "slow", "3"));
    queue()->enqueueCommandBatch(batchOf({entries[0], entries[1], entries[2]}));
    queue()->enqueueCommandBatch(batchOf({entries[3], entries[4]}));
    queue()->executePending();
    // 3 ms each: the turn ends once more than 8 ms have passed with work still queued.
    EXPECT_LT(echo()->calls.size(), 5u);
    // Only one command is certain in the first turn, since a slow machine may use up the time with
    // the first one.
    EXPECT_GE(echo()->calls.size(), 1u);
    platform::runUntilIdle();
    EXPECT_EQ(echo()->calls.size(), 5u);
}

TEST_F(CommandQueueTest, BadInputIsLoggedAndLaterBatchesStillRun) {
    tsrtest::LogCapture logs;
    size_t bigCount = 0;
    std::string bigBroken = bigBatch("x", 5000, bigCount);
    bigBroken.pop_back();  // no closing bracket: does not parse, in the background
    // The inputs fail at successive stages: text that does not parse, JSON of the wrong shape, a
    // class or method name that is not a string, and finally well-formed commands whose plug-in,
    // class or method cannot be found.
    for (const std::string& bad :
         {std::string("[not json"), std::string("{\"a\":1}"), std::string("[[1,2,3]]"), std::string("[\"str\"]"),
          std::string(R"([["cb",5,"echo",[]]])"), std::string(R"([["cb","Echo",null,[]]])"), bigBroken,
          std::string(R"([["cb","Nope","echo",[]]])"), std::string(R"([["cb","Ghost","echo",[]]])"),
          std::string(R"([["cb","Echo","missing",[]]])")}) {
        queue()->enqueueCommandBatch(bad);
    }
    queue()->enqueueCommandBatch(batchOf({entry("good")}));
    queue()->executePending();
    platform::runUntilIdle();
    // Not even the entry addressed to Echo with an unknown method reaches the plug-in; only the
    // good batch behind all the bad ones does.
    ASSERT_EQ(echo()->calls, (std::vector<std::string>{"good"}));
    // The two texts that do not parse are "[not json", and the big batch without its closing
    // bracket.
    EXPECT_GE(logs.count("NSString JSONObject error: "), 2u);
    // {"a":1} is valid JSON, so it passes the parser and is refused for its shape.
    EXPECT_TRUE(logs.contains("ERROR: Command batch is not a JSON array"));
    // One line for the entry with three elements and one for the entry that is a plain string.
    EXPECT_EQ(logs.count("ERROR: Command entry is not an array of four elements"), 2u);
    // One line for the number in place of the class name and one for the null method name.
    EXPECT_EQ(logs.count("ERROR: Classname and/or methodName not found for command."), 2u);
    EXPECT_TRUE(logs.hasLine("ERROR: Plugin 'Nope' not found, or is not a TSRPlugin. Check your plugin mapping "
                             "in config.xml."));
    EXPECT_TRUE(logs.hasLine("TSRPlugin class NoSuchClass (pluginName: Ghost) does not exist."));
    EXPECT_TRUE(logs.hasLine("ERROR: Method 'missing:' not defined in Plugin 'Echo'"));
    EXPECT_TRUE(logs.contains("TSRCommandQueue::executePending [Line "));
    EXPECT_TRUE(logs.contains("] FAILED pluginJSON = [\"cb\",\"Echo\",\"missing\",[]]"));
}

TEST_F(CommandQueueTest, FailedEntryLogIsCutAt1024Characters) {
    tsrtest::LogCapture logs;
    std::string longArg = "\"" + std::string(3000, 'z') + "\"";
    queue()->enqueueCommandBatch("[[\"cb\",\"Echo\",\"nothing\",[" + longArg + "]]]");
    queue()->executePending();
    platform::runUntilIdle();
    // Without this flag the test would pass if no matching line had been logged at all.
    bool found = false;
    for (const auto& line : logs.lines()) {
        auto at = line.find("FAILED pluginJSON = ");
        if (at == std::string::npos) continue;
        // 20 is the length of the marker searched for above, so json starts at the logged entry.
        std::string json = line.substr(at + 20);
        // 1024 characters of the entry plus the five of the "[...]" mark. The text is plain ASCII,
        // so bytes and characters agree here.
        EXPECT_EQ(json.size(), 1024u + 5);
        EXPECT_EQ(json.substr(1024), "[...]");
        found = true;
    }
    EXPECT_TRUE(found);
}

TEST_F(CommandQueueTest, FailedEntryLogCountsCharactersNotBytes) {
    // Two-byte characters throughout: a cut at 1024 bytes would land inside one of them.
    std::string argument;
    for (int i = 0; i < 1500; ++i) argument += "\u00e9";
    const std::string text = "[\"cb\",\"Echo\",\"nothing\",[\"" + argument + "\"]]";
    tsrtest::LogCapture logs;
    queue()->enqueueCommandBatch("[" + text + "]");
    queue()->executePending();
    platform::runUntilIdle();
    const std::string prefix = "[\"cb\",\"Echo\",\"nothing\",[\"";
    std::string expected = prefix;
    // The prefix is ASCII, so its size is also its character count, 25. That leaves 999 two-byte
    // characters to reach 1024, which makes 2023 bytes.
    for (size_t i = prefix.size(); i < 1024; ++i) expected += "\u00e9";
    // Checks the expected text itself: g_utf8_strlen counts characters, and -1 tells it the string
    // ends at its null byte.
    ASSERT_EQ(g_utf8_strlen(expected.c_str(), -1), 1024);
    EXPECT_TRUE(logs.contains("FAILED pluginJSON = " + expected + "[...]")) << logs.lines().back();
}

TEST_F(CommandQueueTest, ThreadWarningAboveTenMilliseconds) {
    tsrtest::LogCapture logs;
    // The slow action takes as many milliseconds as its argument says, so 11 lies just above the
    // limit. Calling execute directly shows that the time is measured there for each command.
    TSRInvokedUrlCommand slow(Json::array({11}), "cb", "Echo", "slow");
    EXPECT_TRUE(queue()->execute(slow));
    EXPECT_TRUE(logs.contains("THREAD WARNING: ['Echo'] took '"));
    EXPECT_TRUE(logs.contains("' ms. Plugin should use a background thread."));
    logs.clear();
    TSRInvokedUrlCommand quick(Json::array({0}), "cb", "Echo", "slow");
    EXPECT_TRUE(queue()->execute(quick));
    EXPECT_FALSE(logs.contains("THREAD WARNING"));
}

TEST_F(CommandQueueTest, FetchCommandsFromJsRunsWhatThePageReturns) {
    engine->pageReturns(batchOf({entry("fetched")}));
    queue()->fetchCommandsFromJs();
    platform::runUntilIdle();
    ASSERT_FALSE(engine->scripts.empty());
    // The request for commands is the first script; the answer to the fetched command may follow
    // it, so only the first entry is compared.
    EXPECT_EQ(engine->scripts[0], "tessaro.require('tessaro/exec').nativeFetchMessages()");
    EXPECT_EQ(echo()->calls, (std::vector<std::string>{"fetched"}));
}

TEST_F(CommandQueueTest, DisposedQueueFindsNoPlugins) {
    tsrtest::LogCapture logs;
    queue()->dispose();
    TSRInvokedUrlCommand cmd(Json::array(), "cb", "Echo", "echo");
    // False because the command was not carried out: a disposed queue can no longer look up even a
    // registered plug-in.
    EXPECT_FALSE(queue()->execute(cmd));
    EXPECT_TRUE(logs.contains("ERROR: Plugin 'Echo' not found"));
}
