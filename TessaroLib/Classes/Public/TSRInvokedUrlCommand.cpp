/*
 * A command entry from the page becomes a set of names and arguments with typed readers for
 * plug-in actions. commandFromJson moves the pieces out of the entry, and the constructor then
 * brings the arguments into array form and decodes binary ones before sharing them as const. After
 * that the readers only look values up, and they fall back to a default instead of failing on
 * missing or mismatched input.
 */
#include "TSRInvokedUrlCommand.h"

#include <cmath>
#include <cstdlib>

#include "platform/Base64.h"
#include "platform/Log.h"

namespace {
std::optional<std::string> stringOrNothing(Json& value) {
    if (!value.is_string()) return std::nullopt;
    return std::move(value.get_ref<std::string&>());
}
}  // namespace

bool tsrJsonIsKind(const Json& value, TSRJsonKind kind) {
    switch (kind) {
        case TSRJsonKind::Any: return true;
        case TSRJsonKind::String: return value.is_string();
        case TSRJsonKind::Number: return value.is_number();
        case TSRJsonKind::Bool: return value.is_boolean();
        case TSRJsonKind::Dictionary: return value.is_object();
        case TSRJsonKind::Array: return value.is_array();
        case TSRJsonKind::Data: return value.is_binary();
    }
    return false;
}

TSRInvokedUrlCommand::TSRInvokedUrlCommand(Json arguments, std::optional<std::string> callbackId,
                                           std::optional<std::string> className,
                                           std::optional<std::string> methodName)
    : callbackId_(std::move(callbackId)), className_(std::move(className)), methodName_(std::move(methodName)) {
    // Anything other than an array, null included, becomes an empty array, so the readers can
    // index it without checking its type.
    if (!arguments.is_array()) arguments = Json::array();
    // Decoding has to come before the arguments become const, and it relies on className_ and
    // methodName_ being set already, since its log text uses them.
    decodeBinaryArguments(arguments);
    arguments_ = std::make_shared<const Json>(std::move(arguments));
}

TSRInvokedUrlCommand TSRInvokedUrlCommand::commandFromJson(Json entry) {
    // A short or non-array entry is padded with nulls, so the four reads below stay in range.
    // ["cb1", "Echo"] gives a callback and a class, but no method and an empty argument list.
    if (!entry.is_array()) entry = Json::array();
    while (entry.size() < 4) entry.push_back(nullptr);
    return TSRInvokedUrlCommand(std::move(entry[3]), stringOrNothing(entry[0]), stringOrNothing(entry[1]),
                                stringOrNothing(entry[2]));
}

// Only top-level arguments are examined. {"TSRType": "ArrayBuffer", "data": "AQID"} turns into the
// bytes 1, 2, 3, while the same object nested inside another argument stays as it is.
void TSRInvokedUrlCommand::decodeBinaryArguments(Json& arguments) const {
    for (size_t i = 0; i < arguments.size(); ++i) {
        Json& arg = arguments[i];
        if (!arg.is_object()) continue;
        auto type = arg.find("TSRType");
        if (type == arg.end() || !type->is_string() || type->get_ref<const std::string&>() != "ArrayBuffer") continue;
        auto data = arg.find("data");
        if (data == arg.end()) continue;
        std::optional<std::vector<uint8_t>> bytes;
        if (data->is_string()) bytes = platform::base64DecodeStrict(data->get_ref<const std::string&>());
        if (!bytes) {
            // Kept as it came, so the action sees what the page sent and can answer with an error.
            TSRLog("ERROR: ArrayBuffer argument %zu of '%s.%s' is not valid base64; passed on undecoded.", i,
                   className_.value_or("").c_str(), methodName_.value_or("").c_str());
            continue;
        }
        // The assignment destroys the object that type and data point into, so neither may be used
        // after it.
        arg = Json::binary(std::move(*bytes));
    }
}

const Json& TSRInvokedUrlCommand::arguments() const {
    // A default-constructed command has no argument array. The static empty one lets the function
    // return a reference that stays valid.
    static const Json none = Json::array();
    return arguments_ ? *arguments_ : none;
}

Json TSRInvokedUrlCommand::argumentAtIndex(size_t index, const Json& def, TSRJsonKind kind) const {
    const Json& all = arguments();
    if (index >= all.size()) return def;
    const Json& value = all[index];
    // Null is checked before the kind, so it gives the default even for Any.
    if (value.is_null()) return def;
    if (!tsrJsonIsKind(value, kind)) return def;
    return value;
}

std::string TSRInvokedUrlCommand::stringAt(size_t index, const std::string& def) const {
    // Null marks a missing or non-string argument, which then gives def; the number 5 is not
    // turned into text.
    Json v = argumentAtIndex(index, nullptr, TSRJsonKind::String);
    return v.is_string() ? v.get<std::string>() : def;
}

double TSRInvokedUrlCommand::numberAt(size_t index, double def) const {
    Json v = argumentAtIndex(index, nullptr, TSRJsonKind::Number);
    return v.is_number() ? v.get<double>() : def;
}

int64_t TSRInvokedUrlCommand::integerAt(size_t index) const {
    Json value = argumentAtIndex(index);
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_number_integer()) return value.get<int64_t>();
    if (value.is_number_unsigned()) {
        uint64_t u = value.get<uint64_t>();
        return u > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(u);
    }
    if (value.is_number_float()) {
        // Truncation goes towards zero, so -2.7 gives -2. Casting a double outside the 64-bit
        // range is undefined in C++, so NaN becomes 0 and values from 9.2e18 outwards become the
        // nearer limit: 1e19 gives INT64_MAX.
        double d = std::trunc(value.get<double>());
        if (std::isnan(d)) return 0;
        if (d >= 9.2e18) return INT64_MAX;
        if (d <= -9.2e18) return INT64_MIN;
        return static_cast<int64_t>(d);
    }
    // Leading digits are read and the rest is ignored: "42px" gives 42 and "px" gives 0.
    if (value.is_string()) return std::strtoll(value.get_ref<const std::string&>().c_str(), nullptr, 10);
    return 0;
}

bool TSRInvokedUrlCommand::boolAt(size_t index, bool def) const {
    Json v = argumentAtIndex(index);
    if (v.is_boolean()) return v.get<bool>();
    // Numbers follow the C rule, so 0 is false and 2 is true. Text is not interpreted: the string
    // "true" gives def.
    if (v.is_number()) return v.get<double>() != 0;
    return def;
}
