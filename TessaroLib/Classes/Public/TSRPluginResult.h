// One answer of a plug-in to the page: a status, an optional message and whether the callback stays.
#pragma once
#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Json.h"

enum TSRCommandStatus : unsigned {
    TSRCommandStatus_NO_RESULT = 0,
    TSRCommandStatus_OK = 1,
    TSRCommandStatus_CLASS_NOT_FOUND_EXCEPTION = 2,
    TSRCommandStatus_ILLEGAL_ACCESS_EXCEPTION = 3,
    TSRCommandStatus_INSTANTIATION_EXCEPTION = 4,
    TSRCommandStatus_MALFORMED_URL_EXCEPTION = 5,
    TSRCommandStatus_IO_EXCEPTION = 6,
    TSRCommandStatus_INVALID_ACTION = 7,
    TSRCommandStatus_JSON_EXCEPTION = 8,
    TSRCommandStatus_ERROR = 9,
};

class TSRPluginResult {
public:
    TSRPluginResult() = default;
    TSRPluginResult(TSRCommandStatus status, Json message);

    static TSRPluginResult resultWithStatus(TSRCommandStatus status);
    static TSRPluginResult resultWithStatusMessageAsString(TSRCommandStatus status, std::optional<std::string> message);
    static TSRPluginResult resultWithStatusMessageAsArray(TSRCommandStatus status, Json array);
    static TSRPluginResult resultWithStatusMessageAsInt(TSRCommandStatus status, int32_t value);
    static TSRPluginResult resultWithStatusMessageAsNSInteger(TSRCommandStatus status, int64_t value);
    static TSRPluginResult resultWithStatusMessageAsNSUInteger(TSRCommandStatus status, uint64_t value);
    static TSRPluginResult resultWithStatusMessageAsDouble(TSRCommandStatus status, double value);
    static TSRPluginResult resultWithStatusMessageAsBool(TSRCommandStatus status, bool value);
    static TSRPluginResult resultWithStatusMessageAsDictionary(TSRCommandStatus status, Json dictionary);
    static TSRPluginResult resultWithStatusMessageAsArrayBuffer(TSRCommandStatus status, const Bytes& bytes);
    static TSRPluginResult resultWithStatusMessageAsArrayBuffer(TSRCommandStatus status, const uint8_t* data,
                                                                size_t size);
    static TSRPluginResult resultWithStatusMessageAsMultipart(TSRCommandStatus status, const Json& parts);
    static TSRPluginResult resultWithStatusMessageToErrorObject(TSRCommandStatus status, int32_t code);

    // The status texts, indexed by status.
    static const std::string& statusMessage(unsigned status);

    // Class-wide flag offered to plug-ins; nothing in the bridge depends on it.
    static void setVerbose(bool verbose);
    static bool isVerbose();

    unsigned status() const { return status_; }
    const Json& message() const { return message_; }
    bool keepCallback() const { return keepCallback_; }
    const std::any& associatedObject() const { return associatedObject_; }

    void setKeepCallbackAsBool(bool keep) { keepCallback_ = keep; }
    void setKeepCallback(bool keep) { keepCallback_ = keep; }
    void setAssociatedObject(std::any object) { associatedObject_ = std::move(object); }

    // The message as a JSON value literal (the third argument of the callback script).
    std::string argumentsAsJSON() const;
    // Appends argumentsAsJSON() to out without an intermediate string.
    void appendArgumentsAsJSON(std::string& out) const;
    // before + argumentsAsJSON() + after, reusing the buffer of a large string of the message
    // (a file's base64 text) instead of copying it; the message is used up.
    std::string takeArgumentsAsJSONBetween(std::string_view before, std::string_view after);

private:
    unsigned status_ = TSRCommandStatus_NO_RESULT;
    Json message_;
    bool keepCallback_ = false;
    std::any associatedObject_;
};
