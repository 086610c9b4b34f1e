/*
 * Configuration XML is read in one pass with expat, whose C callbacks forward to startElement and
 * endElement, and the results collect in the parser object. The state that links one element to
 * another is featureName_, which ties param elements to the feature around them. Results add up
 * over repeated calls to parse, and elements handled before a syntax error stay recorded after
 * parse returns false.
 */
#include "TSRConfigParser.h"

#include <expat.h>
#include <glib.h>

#include <memory>

#include "platform/GLibPtr.h"
#include "platform/Log.h"

namespace {
struct ParserDeleter {
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
};
using ParserPtr = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter>;

using Attributes = std::vector<std::pair<std::string, std::string>>;

std::optional<std::string> attribute(const Attributes& attrs, const char* name) {
    for (const auto& [key, value] : attrs)
        if (key == name) return value;
    return std::nullopt;
}

// Expat passes attributes as a null-terminated array of alternating names and values. They are
// copied because its buffers are only good during the callback.
void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** atts) {
    Attributes attrs;
    for (size_t i = 0; atts[i] && atts[i + 1]; i += 2) attrs.emplace_back(atts[i], atts[i + 1]);
    static_cast<TSRConfigParser*>(data)->startElement(name, attrs);
}

void XMLCALL onEnd(void* data, const XML_Char* name) { static_cast<TSRConfigParser*>(data)->endElement(name); }
}  // namespace

// A service keeps the position of its first mapping: a later class name replaces the old one in
// place, and a missing one removes the entry. Mapping a to X, b to Y and then a to Z leaves a with
// Z, followed by b with Y.
void TSRConfigParser::setPlugin(const std::string& service, const std::optional<std::string>& className) {
    for (auto it = pluginsDict_.begin(); it != pluginsDict_.end(); ++it) {
        if (it->first != service) continue;
        if (className)
            it->second = *className;
        else
            pluginsDict_.erase(it);
        return;
    }
    if (className) pluginsDict_.emplace_back(service, *className);
}

void TSRConfigParser::startElement(const std::string& name, const Attributes& attrs) {
    if (name == "preference") {
        auto prefName = attribute(attrs, "name");
        auto value = attribute(attrs, "value");
        settings_.setTessaroSetting(value ? Json(*value) : Json(), prefName.value_or(""));
    } else if (name == "feature") {
        featureName_ = tsrLowercase(attribute(attrs, "name").value_or(""));
    } else if (name == "param" && featureName_) {
        std::string paramName = tsrLowercase(attribute(attrs, "name").value_or(""));
        auto value = attribute(attrs, "value");
        if (paramName == "ios-package") setPlugin(*featureName_, value);
        // Two forms mark a feature for start-up: a param named onload whose value is exactly
        // "true", or an onload attribute on a param of whatever name, compared without regard to
        // case.
        bool onload = (paramName == "onload" && value && *value == "true") ||
                      tsrLowercase(attribute(attrs, "onload").value_or("")) == "true";
        if (onload) startupPluginNames_.push_back(*featureName_);
    } else if (name == "content") {
        // The last content element wins, and one without src clears a start page set earlier.
        startPage_ = attribute(attrs, "src");
    } else if (name == "allow-navigation") {
        if (auto href = attribute(attrs, "href")) allowNavigations_.push_back(*href);
    } else if (name == "allow-intent") {
        if (auto href = attribute(attrs, "href")) allowIntents_.push_back(*href);
    }
}

void TSRConfigParser::endElement(const std::string& name) {
    if (name == "feature") featureName_.reset();
}

bool TSRConfigParser::parse(const std::string& xml) {
    ParserPtr parser(XML_ParserCreate(nullptr));
    if (!parser) {
        TSRLog("Failed to initialize XML parser.");
        return true;
    }
    XML_SetUserData(parser.get(), this);
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    // XML_TRUE marks the text as complete, so a document that breaks off early is an error too.
    if (XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE) == XML_STATUS_ERROR) {
        parseError_ = tsrFormat("config.xml parse error line %ld col %ld",
                                static_cast<long>(XML_GetCurrentLineNumber(parser.get())),
                                static_cast<long>(XML_GetCurrentColumnNumber(parser.get())));
        return false;
    }
    return true;
}

bool TSRConfigParser::parseFile(const std::string& path) {
    gchar* raw = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &raw, &length, nullptr)) {
        parseError_ = tsrFormat("config.xml parse error line %ld col %ld", 0L, 0L);
        return false;
    }
    platform::GCharPtr contents(raw);
    return parse(std::string(contents.get(), length));
}
