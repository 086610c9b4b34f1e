/*
 * Builds plug-in results out of typed values and turns their message into the JSON text used in
 * the callback script. The factories reduce their argument to one Json message stored beside the
 * status; bytes and multipart lists are wrapped in objects tagged with "TSRType". The const
 * serialisers leave the message in place, while takeArgumentsAsJSONBetween uses it up.
 */
#include "TSRPluginResult.h"

#include <array>
#include <atomic>

#include "TSRJSON.h"
#include "platform/Base64.h"
#include "platform/Log.h"

namespace {
// Atomic, so the flag can be set and read from different threads without a lock.
std::atomic<bool> verboseFlag{false};

// JSON has no type for raw bytes, so they travel as base64: the bytes 1, 2, 3 give
// {"TSRType":"ArrayBuffer","data":"AQID"}.
Json binaryForm(const uint8_t* data, size_t size) {
    Json form = Json::object();
    form["TSRType"] = "ArrayBuffer";
    form["data"] = platform::base64Encode(data, size);
    return form;
}
}  // namespace

TSRPluginResult::TSRPluginResult(TSRCommandStatus status, Json message)
    : status_(status), message_(std::move(message)) {}

const std::string& TSRPluginResult::statusMessage(unsigned status) {
    // The order must follow the values of TSRCommandStatus, since the status is the index: 9 gives
    // "Error", while 10 is past the end and gives the empty text.
    static const std::array<std::string, 10> table = {
        "No result",       "OK",          "Class not found", "Illegal access", "Instantiation error",
        "Malformed url",   "IO error",    "Invalid action",  "JSON error",     "Error"};
    static const std::string unknown;
    return status < table.size() ? table[status] : unknown;
}

void TSRPluginResult::setVerbose(bool verbose) { verboseFlag = verbose; }
bool TSRPluginResult::isVerbose() { return verboseFlag; }

TSRPluginResult TSRPluginResult::resultWithStatus(TSRCommandStatus status) { return {status, nullptr}; }

TSRPluginResult TSRPluginResult::resultWithStatusMessageAsString(TSRCommandStatus status,
                                                                 std::optional<std::string> message) {
    // An absent string becomes JSON null, which the page can tell apart from an empty string.
    return {status, message ? Json(std::move(*message)) : Json()};
}

TSRPluginResult TSRPluginResult::resultWithStatusMessageAsArray(TSRCommandStatus status, Json array) {
    return {status, std::move(array)};
}

TSRPluginResult TSRPluginResult::resultWithStatusMessageAsInt(TSRCommandStatus status, int32_t value) {
    return {status, value};
}

TSRPluginResult TSRPluginResult::resultWithStatusMessageAsNSInteger(TSRCommandStatus status, int64_t value) {
    return {status, value};
}

TSRPluginResult TSRPluginResult::resultWithStatusMessageAsNSUInteger(TSRCommandStatus status, uint64_t value) {
    return {status, value};
}

TSRPluginResult TSRPluginResult::resultWithStatusMessageAsDouble(TSRCommandStatus status, double value) {
    return {status, value};
}

TSRPluginResult TSRPluginResult::resultWithStatusMessageAsBool(TSRCommandStatus status, bool value) {
    return {status, value};
}

TSRPluginResult TSRPluginResult::resultWithStatusMessageAsDictionary(TSRCommandStatus status, Json dictionary) {
    return {status, std::move(dictionary)};
}

TSRPluginResult TSRPluginResult::resultWithStatusMessageAsArrayBuffer(TSRCommandStatus status, const Bytes& bytes) {
    return {status, binaryForm(bytes.data(), bytes.size())};
}

TSRPluginResult TSRPluginResult::resultWithStatusMessageAsArrayBuffer(TSRCommandStatus status, const uint8_t* data,
                                                                      size_t size) {
    return {status, binaryForm(data, size)};
}

TSRPluginResult TSRPluginResult::resultWithStatusMessageAsMultipart(TSRCommandStatus status, const Json& parts) {
    // The parts are copied because the caller's list is const and elements are replaced below.
    // Anything but an array yields an empty message list, not an error.
    Json messages = parts.is_array() ? parts : Json::array();
    for (auto& part : messages) {
        // Just the direct elements are converted; bytes nested deeper in a part stay as they are.
        if (part.is_binary()) part = binaryForm(part.get_binary().data(), part.get_binary().size());
    }
    Json form = Json::object();
    form["TSRType"] = "MultiPart";
    form["messages"] = std::move(messages);
    return {status, std::move(form)};
}

TSRPluginResult TSRPluginResult::resultWithStatusMessageToErrorObject(TSRCommandStatus status, int32_t code) {
    Json error = Json::object();
    error["code"] = code;
    return {status, std::move(error)};
}

void TSRPluginResult::appendArgumentsAsJSON(std::string& out) const {
    // Same text as serialising [message] and dropping the brackets, without building the array.
    tsrAppendJSONValue(message_, out);
}

std::string TSRPluginResult::takeArgumentsAsJSONBetween(std::string_view before, std::string_view after) {
    std::string text = tsrJSONTextBetween(std::move(message_), before, after);
    // A moved-from value is not to be relied on, so the message is set to null and a later
    // serialisation gives null.
    message_ = nullptr;
    return text;
}

std::string TSRPluginResult::argumentsAsJSON() const {
    std::string out;
    appendArgumentsAsJSON(out);
    return out;
}
