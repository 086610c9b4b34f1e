/*
 * Keeps preferences in one JSON object and reads them back as booleans, numbers or text. The typed
 * readers go through tessaroSettingForKey, which returns a copy, or null for an absent name, and
 * then decide for themselves what a value of an unexpected type gives.
 */
#include "TSRSettings.h"

#include <cctype>
#include <glib.h>

#include "platform/Log.h"

// For " -007" the space, the sign and the zeros are skipped and '7' gives true; "0.5" stops at the
// point and "000" runs out of text, so both are false.
bool tsrBoolValueOfText(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    if (i >= text.size()) return false;
    const char c = text[i];
    return c == 'y' || c == 'Y' || c == 't' || c == 'T' || (c >= '1' && c <= '9');
}

std::string tsrLowercase(std::string text) {
    // The cast is needed because std::tolower is undefined for negative values, which the bytes of
    // non-ASCII text can be where char is signed.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

Json TSRSettings::tessaroSettingForKey(const std::string& name) const {
    auto it = values_.find(tsrLowercase(name));
    return it == values_.end() ? Json() : *it;
}

bool TSRSettings::tessaroBoolSettingForKey(const std::string& name, bool defaultValue) const {
    Json value = tessaroSettingForKey(name);
    if (value.is_null()) {
        TSRLog("The preference key \"%s\" is not defined and will default to \"%s\"", name.c_str(),
               defaultValue ? "TRUE" : "FALSE");
        return defaultValue;
    }
    if (value.is_string()) {
        std::string text = tsrLowercase(value.get<std::string>());
        if (text == "true" || text == "1") return true;
        if (text == "false" || text == "0") return false;
        // Other words give the default, so "yes" is not read as true here, unlike in
        // tsrBoolValueOfText.
        return defaultValue;
    }
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) {
        double n = value.get<double>();
        if (n == 1) return true;
        if (n == 0) return false;
    }
    return defaultValue;
}

double TSRSettings::tessaroFloatSettingForKey(const std::string& name, double defaultValue) const {
    Json value = tessaroSettingForKey(name);
    if (value.is_null()) return defaultValue;
    // Going through float rounds the value: 0.1 comes back as about 0.100000001.
    if (value.is_number()) return static_cast<double>(value.get<float>());
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_string()) // Locale-independent, so a desktop locale with a decimal comma reads the same preferences.
        return static_cast<double>(static_cast<float>(g_ascii_strtod(value.get_ref<const std::string&>().c_str(), nullptr)));
    // A value that is present but is an array or object gives 0, not the default.
    return 0;
}

std::string TSRSettings::stringForKey(const std::string& name, const std::string& defaultValue) const {
    Json value = tessaroSettingForKey(name);
    return value.is_string() ? value.get<std::string>() : defaultValue;
}

void TSRSettings::setTessaroSetting(const Json& value, const std::string& name) {
    std::string key = tsrLowercase(name);
    if (value.is_null())
        values_.erase(key);
    else
        values_[key] = value;
}
