// One command from the page: which service and action to run, the callback to answer and the arguments.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/Json.h"

// What kind of value argumentAtIndex accepts; Any takes whatever came.
enum class TSRJsonKind { Any, String, Number, Bool, Dictionary, Array, Data };

class TSRInvokedUrlCommand {
public:
    TSRInvokedUrlCommand() = default;
    // Builds a command from its parts and decodes ArrayBuffer arguments.
    TSRInvokedUrlCommand(Json arguments, std::optional<std::string> callbackId, std::optional<std::string> className,
                         std::optional<std::string> methodName);

    // Builds a command from a command entry: [callbackId, service, action, arguments].
    // A value of the wrong kind leaves its field empty, which the queue reports.
    static TSRInvokedUrlCommand commandFromJson(Json entry);

    const std::optional<std::string>& callbackId() const { return callbackId_; }
    const std::optional<std::string>& className() const { return className_; }
    const std::optional<std::string>& methodName() const { return methodName_; }
    const Json& arguments() const;

    // The argument at index, or `def` when the index is out of range, the value is null,
    // or the value is not of the wanted kind.
    Json argumentAtIndex(size_t index, const Json& def = nullptr, TSRJsonKind kind = TSRJsonKind::Any) const;
    // Convenience readers over argumentAtIndex.
    std::string stringAt(size_t index, const std::string& def = "") const;
    double numberAt(size_t index, double def = 0) const;
    bool boolAt(size_t index, bool def = false) const;
    // The integer value of the argument, read leniently: a number (truncated, clamped to 64 bits),
    // a boolean, or a text starting with one; 0 otherwise.
    int64_t integerAt(size_t index) const;

private:
    void decodeBinaryArguments(Json& arguments) const;
    // Never changed once built and shared by copies, so a command (with large binary arguments) can
    // be handed to background work without copying its data.
    std::shared_ptr<const Json> arguments_;
    std::optional<std::string> callbackId_;
    std::optional<std::string> className_;
    std::optional<std::string> methodName_;
};

bool tsrJsonIsKind(const Json& value, TSRJsonKind kind);
