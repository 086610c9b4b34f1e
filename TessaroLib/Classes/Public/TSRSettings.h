// The preferences of config.xml: names are case-insensitive (lower-cased before every lookup and store).
#pragma once
#include <string>

#include "platform/Json.h"

class TSRSettings {
public:
    // The stored value, or null.
    Json tessaroSettingForKey(const std::string& name) const;
    // Strings "true"/"1" and "false"/"0" (any case), the numbers 1 and 0 and booleans; else the default.
    bool tessaroBoolSettingForKey(const std::string& name, bool defaultValue) const;
    // The value read as a single-precision decimal number (0 for a text that is not one); default when absent.
    double tessaroFloatSettingForKey(const std::string& name, double defaultValue) const;
    // A convenience over tessaroSettingForKey: the text, or the default when absent or not a string.
    std::string stringForKey(const std::string& name, const std::string& defaultValue = "") const;
    // Stores the value under the lower-cased name; null removes it.
    void setTessaroSetting(const Json& value, const std::string& name);

    const Json& dictionary() const { return values_; }
    size_t size() const { return values_.size(); }

private:
    Json values_ = Json::object();
};

std::string tsrLowercase(std::string text);
// A text read as a boolean the system's way: true when, after white space, a sign and zeros, it
// begins with y, Y, t, T or a digit 1 to 9.
bool tsrBoolValueOfText(const std::string& text);
