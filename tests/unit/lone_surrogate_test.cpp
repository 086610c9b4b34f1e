// Lone UTF-16 surrogates in the page's JSON: mended into U+FFFD by both parsers, so a command that
// carries one runs (with the replacement character) and the commands around it run too.
#include <gtest/gtest.h>

#include "TSRJSON.h"
#include "file_fixture.h"
#include "platform/JsonFastParse.h"
#include "platform/JsonLenient.h"

namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(LoneSurrogates, EscapesWithoutTheirPartnerAreMended) {
    struct Case {
        std::string text;
        std::optional<std::string> mended;
    } cases[] = {
        {R"(["a\ud800b"])", R"(["a\ufffdb"])"},
        {R"(["\uDC00"])", R"(["\ufffd"])"},
        {R"(["\ud83d"])", R"(["\ufffd"])"},
        {R"(["\ud83d\ud83d\ude00"])", R"(["\ufffd\ud83d\ude00"])"},  // the second high one has its partner
        {R"(["\ude00\ud83d"])", R"(["\ufffd\ufffd"])"},
        {R"(["\ud83d\ude00 and \u00e9"])", std::nullopt},               // a proper pair, a plain escape
        {R"(["\\ud800"])", std::nullopt},                               // an escaped backslash, then text
        {R"(["\\\ud800"])", R"(["\\\ufffd"])"},
        {R"(["plain"])", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tsrMendLoneSurrogates(c.text), c.mended);
    }
}

TEST(LoneSurrogates, BothParsersTakeThemAsTheReplacementCharacter) {
    const std::string text = R"([["cb","S","a",["x\ud83dy", {"k\udc00": 1}]]])";
    const Json expected = Json::array({Json::array({"cb", "S", "a", Json::array({"x" + kReplacement + "y",
                                                                                   Json{{"k" + kReplacement, 1}}})})});
    tsrtest::LogCapture log;
    EXPECT_EQ(tsr_JSONObject(text), expected);
    EXPECT_EQ(tsr_JSONFragment(R"("\ud800")"), Json("" + kReplacement));
    EXPECT_EQ(tsrParseLenient(text), expected);
    // The fast parser either refuses (the ordinary one then mends) or reads the same.
    if (auto fast = platform::parseJsonFast(text)) {
        EXPECT_EQ(*fast, expected);
    }
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
    // Text broken in another way is still refused and logged.
    EXPECT_TRUE(tsr_JSONObject(R"(["\ud800)").is_null());
    EXPECT_TRUE(log.contains("NSString JSONObject error: "));
}

class LoneSurrogateBatchTest : public tsrtest::FilePluginTest {};

TEST_F(LoneSurrogateBatchTest, ABatchWithOneStillRunsEveryCommandAndTheWriteStoresTheReplacement) {
    const std::string write = R"(["W1","File","write",["tsrfile://localhost/persistent/s.txt","a\ud83db",0]])";
    const std::string other = R"(["W2","File","write",["tsrfile://localhost/persistent/t.txt","fine",0]])";
    // Small batches are parsed on the main thread, large ones on a worker.
    for (size_t padding : {size_t{0}, size_t{6000}}) {
        SCOPED_TRACE(padding);
        const std::string filler = R"(["W0","File","write",["tsrfile://localhost/persistent/pad.txt",")" +
                                   std::string(padding, 'p') + "\",0]]";
        engine->scripts.clear();
        vc->commandQueue()->enqueueCommandBatch("[" + filler + "," + write + "," + other + "]");
        vc->commandQueue()->executePending();
        platform::runUntilIdle();
        EXPECT_EQ(answerFor("W1").status, TSRCommandStatus_OK);
        EXPECT_EQ(answerFor("W1").message, 5);
        EXPECT_EQ(tsrtest::readFile(documents() + "/s.txt"), "a" + kReplacement + "b");
        EXPECT_EQ(answerFor("W2").status, TSRCommandStatus_OK);
        EXPECT_EQ(tsrtest::readFile(documents() + "/t.txt"), "fine");
    }
}

}  // namespace
