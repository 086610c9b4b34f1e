// Reads config.xml: plug-in features (service name to class), start-up plug-ins, preferences,
// the start page, and the allow-navigation / allow-intent entries.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TSRSettings.h"

class TSRConfigParser {
public:
    // Parses XML text; false on a parse error, with the error text in parseError().
    bool parse(const std::string& xml);
    bool parseFile(const std::string& path);

    // Service name (lower case) to class name, in document order.
    const std::vector<std::pair<std::string, std::string>>& pluginsDict() const { return pluginsDict_; }
    const TSRSettings& settings() const { return settings_; }
    const std::vector<std::string>& startupPluginNames() const { return startupPluginNames_; }
    const std::optional<std::string>& startPage() const { return startPage_; }
    const std::vector<std::string>& allowNavigations() const { return allowNavigations_; }
    const std::vector<std::string>& allowIntents() const { return allowIntents_; }
    // "config.xml parse error line %ld col %ld" after a failed parse.
    const std::string& parseError() const { return parseError_; }

    // Element handlers, called by the XML reader.
    void startElement(const std::string& name, const std::vector<std::pair<std::string, std::string>>& attributes);
    void endElement(const std::string& name);

private:
    void setPlugin(const std::string& service, const std::optional<std::string>& className);

    std::vector<std::pair<std::string, std::string>> pluginsDict_;
    TSRSettings settings_;
    std::vector<std::string> startupPluginNames_;
    std::optional<std::string> startPage_;
    std::vector<std::string> allowNavigations_;
    std::vector<std::string> allowIntents_;
    std::optional<std::string> featureName_;
    std::string parseError_;
};
