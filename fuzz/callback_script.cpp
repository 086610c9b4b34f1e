// Results sent back to the page: a plug-in's message becomes the third argument of the callback
// script, and reading that argument as JSON (as the page does) gives the message back; the two
// ways of building the script agree, and only checked callback ids reach it.
#include "FuzzCheck.h"
#include "TSRCommandDelegateImpl.h"
#include "TSRPluginResult.h"
#include "platform/Base64.h"
#include "platform/JsonLenient.h"

namespace {
constexpr std::string_view kHead = "tessaro.require('tessaro/exec').nativeCallback('";

// The argument text of a callback script: after the id, the status and a comma; before the tail.
std::string_view argumentOf(std::string_view script, const std::string& id, bool keep) {
    const std::string head = std::string(kHead) + id + "',1,";
    const std::string_view tail = keep ? ",1, 1)" : ",0, 1)";
    FUZZ_CHECK(script.substr(0, head.size()) == head, "script head \"%s\"", fuzz::shown(script).c_str());
    FUZZ_CHECK(script.size() >= head.size() + tail.size() && script.substr(script.size() - tail.size()) == tail,
               "script tail \"%s\"", fuzz::shown(script).c_str());
    return script.substr(head.size(), script.size() - head.size() - tail.size());
}

// What the page should see: nlohmann-json's own reading of the value's text, bad UTF-8 replaced.
Json expectedOnPage(const Json& value) {
    return Json::parse(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (fuzz::quietLogs(), true);
    (void)quiet;
    if (size < 1) return 0;
    // First byte: how to read the rest; then the callback id up to the first line break.
    const uint8_t mode = data[0];
    const auto fields = fuzz::split(fuzz::asText(data + 1, size - 1), '\n', 2);
    const std::string id(fields[0]);
    const std::string_view body = fields.size() > 1 ? fields[1] : std::string_view();
    const bool keep = mode & 1;

    TSRPluginResult result;
    Json expected;
    if (mode & 2) {
        // An ArrayBuffer: the page finds {"TSRType":"ArrayBuffer","data":base64}.
        result = TSRPluginResult::resultWithStatusMessageAsArrayBuffer(
            TSRCommandStatus_OK, reinterpret_cast<const uint8_t*>(body.data()), body.size());
        expected = Json{{"TSRType", "ArrayBuffer"},
                        {"data", platform::base64Encode(reinterpret_cast<const uint8_t*>(body.data()), body.size())}};
    } else {
        Json value = tsrParseLenient(body);
        if (value.is_discarded()) value = std::string(body);  // any bytes as a string message
        result = TSRPluginResult(TSRCommandStatus_OK, value);
        expected = expectedOnPage(value);
    }
    result.setKeepCallback(keep);

    TSRCommandDelegateImpl delegate(nullptr);
    if (!delegate.isValidCallbackId(id)) return 0;
    for (char c : id) FUZZ_CHECK(c != '\'' && c != '\\' && c != '\n' && c != '\r', "id \"%s\" accepted", fuzz::shown(id).c_str());

    const std::string script = TSRCommandDelegateImpl::callbackScript(result, id);
    const std::string moved = TSRCommandDelegateImpl::callbackScript(TSRPluginResult(result), id);
    FUZZ_CHECK(script == moved, "the two scripts differ:\n%s\n%s", fuzz::shown(script).c_str(), fuzz::shown(moved).c_str());

    const std::string_view argument = argumentOf(script, id, keep);
    const Json onPage = Json::parse(argument, nullptr, false);
    FUZZ_CHECK(!onPage.is_discarded(), "argument \"%s\" is not JSON", fuzz::shown(argument).c_str());
    FUZZ_CHECK(onPage == expected, "the page reads %s, expected %s", fuzz::shown(onPage.dump()).c_str(),
               fuzz::shown(expected.dump(-1, ' ', false, Json::error_handler_t::replace)).c_str());
    return 0;
}
