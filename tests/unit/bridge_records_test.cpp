// The records that cross the bridge: commands, results and the JSON text helpers.
#include <gtest/gtest.h>

#include <cmath>

#include "TSRInvokedUrlCommand.h"
#include "TSRJSON.h"
#include "TSRPluginResult.h"
#include "TestSupport.h"

namespace {
// Feeds fixed JSON through the command, result and text helpers and compares what comes out.
// Commands are read from a four-part entry, and their base64 arguments are turned into bytes as
// the command is built. Results go the other way: a status and a message are made into the text of
// one JSON value. Wrong input is expected to give an empty value or a fallback, with a log line
// where a test captures the log. The verbose flag is static state, so the test that sets it also
// puts it back.
Json arrayBuffer(const std::string& data) { return Json{{"TSRType", "ArrayBuffer"}, {"data", data}}; }
}  // namespace

TEST(InvokedUrlCommand, BuildsFromAnEntry) {
    auto cmd = TSRInvokedUrlCommand::commandFromJson(Json::parse(R"(["cb1","Camera","takePicture",[1,"a",null]])"));
    EXPECT_EQ(cmd.callbackId(), "cb1");
    EXPECT_EQ(cmd.className(), "Camera");
    EXPECT_EQ(cmd.methodName(), "takePicture");
    EXPECT_EQ(cmd.arguments().size(), 3u);

    // A null callback id leaves the optional empty, which differs from an id that is an empty
    // string.
    auto nullId = TSRInvokedUrlCommand::commandFromJson(Json::parse(R"([null,"S","a",[]])"));
    EXPECT_FALSE(nullId.callbackId());

    // Parts of the wrong kind do not make the build fail: the number 7 and the object leave class
    // and method unset, and the string in fourth place becomes an empty argument list.
    auto badKinds = TSRInvokedUrlCommand::commandFromJson(Json::parse(R"(["cb",7,{"x":1},"notarray"])"));
    EXPECT_FALSE(badKinds.className());
    EXPECT_FALSE(badKinds.methodName());
    EXPECT_TRUE(badKinds.arguments().empty());
}

TEST(InvokedUrlCommand, ArgumentAtIndexFallsBackToTheDefault) {
    TSRInvokedUrlCommand cmd(Json::parse(R"([3, null, "s"])"), "cb", "S", "a");
    EXPECT_EQ(cmd.argumentAtIndex(5, "x"), "x");
    // Index 1 exists but holds null, and null counts as missing, just like index 5 beyond the end.
    EXPECT_EQ(cmd.argumentAtIndex(1, "x"), "x");
    // A kind may be demanded as well: 3 is not a string, so the default is returned, while the
    // next call asks for a number and gets 3.
    EXPECT_EQ(cmd.argumentAtIndex(0, "d", TSRJsonKind::String), "d");
    EXPECT_EQ(cmd.argumentAtIndex(0, "d", TSRJsonKind::Number), 3);
    EXPECT_EQ(cmd.argumentAtIndex(2), "s");
    TSRInvokedUrlCommand empty(Json::array(), "cb", "S", "a");
    EXPECT_TRUE(empty.argumentAtIndex(0).is_null());
}

TEST(InvokedUrlCommand, DecodesTopLevelArrayBuffersOnly) {
    // Only the first entry qualifies. The second has no data, the third hides its buffer one level
    // down in an array, and the fourth carries another type name; these must stay plain JSON.
    Json args = Json::array({arrayBuffer("AAEC"), Json{{"TSRType", "ArrayBuffer"}},
                             Json::array({arrayBuffer("AAEC")}), Json{{"TSRType", "Other"}, {"data", "AAEC"}}});
    TSRInvokedUrlCommand cmd(args, "cb", "S", "a");
    ASSERT_TRUE(cmd.arguments()[0].is_binary());
    EXPECT_EQ(cmd.arguments()[0].get_binary(), (std::vector<uint8_t>{0, 1, 2}));
    EXPECT_TRUE(cmd.arguments()[1].is_object());
    EXPECT_TRUE(cmd.arguments()[2][0].is_object());
    EXPECT_TRUE(cmd.arguments()[3].is_object());
}

TEST(InvokedUrlCommand, InvalidBase64StaysUndecodedWithALogLine) {
    tsrtest::LogCapture logs;
    // Three ways to fail: padding in the middle, a trailing newline, and data that is not a
    // string. Each keeps its object and logs one line, hence the count of 3.
    for (Json data : {Json("AA=C"), Json("AAE\n"), Json(12)}) {
        TSRInvokedUrlCommand cmd(Json::array({Json{{"TSRType", "ArrayBuffer"}, {"data", data}}}), "cb", "File",
                                 "write");
        EXPECT_TRUE(cmd.arguments()[0].is_object());
    }
    EXPECT_EQ(logs.count("is not valid base64"), 3u);
}

TEST(PluginResult, ArgumentsAsJSONGivesTheMessageAsAValueLiteral) {
    using R = TSRPluginResult;
    struct Case {
        TSRPluginResult result;
        const char* expected;
    } cases[] = {
        {R::resultWithStatus(TSRCommandStatus_OK), "null"},
        {R::resultWithStatusMessageAsString(TSRCommandStatus_OK, std::string("say \"hi\"")), R"("say \"hi\"")"},
        {R::resultWithStatusMessageAsString(TSRCommandStatus_OK, std::nullopt), "null"},
        {R::resultWithStatusMessageAsBool(TSRCommandStatus_OK, true), "true"},
        {R::resultWithStatusMessageAsInt(TSRCommandStatus_OK, -1), "-1"},
        {R::resultWithStatusMessageAsNSUInteger(TSRCommandStatus_OK, 18446744073709551615ull),
         "18446744073709551615"},
        {R::resultWithStatusMessageAsDictionary(TSRCommandStatus_OK, Json{{"k", 1}}), R"({"k":1})"},
        {R::resultWithStatusMessageAsArray(TSRCommandStatus_OK, Json::array({1, "a"})), R"([1,"a"])"},
        {R::resultWithStatusMessageToErrorObject(TSRCommandStatus_ERROR, 5), R"({"code":5})"},
        {R::resultWithStatusMessageAsArrayBuffer(TSRCommandStatus_OK, Bytes(std::vector<uint8_t>{0, 1, 2})),
         R"({"TSRType":"ArrayBuffer","data":"AAEC"})"},
        {R::resultWithStatusMessageAsDouble(TSRCommandStatus_OK, std::nan("")), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result.argumentsAsJSON(), c.expected);
}

TEST(PluginResult, MultipartConvertsTopLevelBinaryParts) {
    // The bytes 0, 1, 2 at top level become an ArrayBuffer record with AAEC, while the byte 9 sits
    // in an inner array and has to stay binary in the message.
    Json parts = Json::array({"text", Json::binary({0, 1, 2}), Json::array({Json::binary({9})})});
    auto result = TSRPluginResult::resultWithStatusMessageAsMultipart(TSRCommandStatus_OK, parts);
    Json parsed = Json::parse(result.argumentsAsJSON());
    EXPECT_EQ(parsed["TSRType"], "MultiPart");
    EXPECT_EQ(parsed["messages"][0], "text");
    EXPECT_EQ(parsed["messages"][1], (Json{{"TSRType", "ArrayBuffer"}, {"data", "AAEC"}}));
    EXPECT_TRUE(result.message()["messages"][2][0].is_binary());
}

TEST(PluginResult, KeepCallbackStatusTableAndVerbose) {
    auto r = TSRPluginResult::resultWithStatus(TSRCommandStatus_OK);
    EXPECT_FALSE(r.keepCallback());
    r.setKeepCallbackAsBool(true);
    EXPECT_TRUE(r.keepCallback());
    EXPECT_EQ(TSRPluginResult::statusMessage(TSRCommandStatus_NO_RESULT), "No result");
    EXPECT_EQ(TSRPluginResult::statusMessage(TSRCommandStatus_JSON_EXCEPTION), "JSON error");
    EXPECT_EQ(TSRPluginResult::statusMessage(TSRCommandStatus_ERROR), "Error");
    EXPECT_FALSE(TSRPluginResult::isVerbose());
    TSRPluginResult::setVerbose(true);
    EXPECT_TRUE(TSRPluginResult::isVerbose());
    // The flag outlives this test, so it is cleared for tests that expect the default.
    TSRPluginResult::setVerbose(false);
}

TEST(PluginResult, TextThatIsNotUtf8IsLoggedAndStillSent) {
    tsrtest::LogCapture logs;
    // The literal is split because a hex escape takes as many hex digits as follow, and b is one.
    auto r = TSRPluginResult::resultWithStatusMessageAsString(TSRCommandStatus_OK, std::string("a\xff" "b"));
    std::string text = r.argumentsAsJSON();
    EXPECT_TRUE(logs.contains("NSArray JSONString error: "));
    // The bad byte is replaced by U+FFFD, which is EF BF BD in UTF-8, so the text still parses.
    EXPECT_EQ(Json::parse(text), "a\xEF\xBF\xBD" "b");
}

TEST(JSONHelpers, SerialiseAndParseWithTheirErrorLogs) {
    EXPECT_EQ(tsr_JSONString(Json::array({1, "a"})), R"([1,"a"])");
    // Objects are written over several lines with two spaces of indent, arrays on one line.
    EXPECT_EQ(tsr_JSONString(Json{{"k", 1}}), "{\n  \"k\": 1\n}");

    tsrtest::LogCapture logs;
    EXPECT_FALSE(tsr_JSONString(Json{{"k", std::string("\xff")}}));
    EXPECT_TRUE(logs.contains("NSDictionary JSONString error: "));
    EXPECT_FALSE(tsr_JSONString(Json::array({std::string("\xff")})));
    EXPECT_TRUE(logs.contains("NSArray JSONString error: "));

    EXPECT_EQ(tsr_JSONObject(R"([1,{"a":2}])"), Json::parse(R"([1,{"a":2}])"));
    // 42 is valid JSON, but this helper accepts only an array or object at the top; the fragment
    // helper below also takes single values.
    EXPECT_TRUE(tsr_JSONObject("42").is_null());
    EXPECT_TRUE(tsr_JSONObject("[1,").is_null());
    EXPECT_TRUE(logs.contains("Malformed Data: [1,"));
    EXPECT_EQ(tsr_JSONFragment("42"), 42);
    EXPECT_EQ(tsr_JSONFragment("\"s\""), "s");
    // The malformed array above already logged its own line, which would spoil the check that a
    // fragment error does not log it.
    logs.clear();
    EXPECT_TRUE(tsr_JSONFragment("{").is_null());
    EXPECT_TRUE(logs.contains("NSString JSONObject error: "));
    EXPECT_FALSE(logs.contains("Malformed Data"));
}
