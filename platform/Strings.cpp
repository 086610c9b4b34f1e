/*
 * Looks up a translated text in the Localizable.strings files of a resource folder.
 * localizedString goes through the user's languages and then two fallback folders, and lookup
 * scans one file for the key with readQuoted. Nothing is cached: each lookup reads its file again.
 */
#include "platform/Strings.h"

#include <glib.h>

#include <fstream>
#include <sstream>

namespace platform {
namespace {

// Reads one quoted text starting at text[pos] == '"'; handles \" \\ \n \t escapes.
bool readQuoted(const std::string& text, size_t& pos, std::string& out) {
    // On success pos ends just past the closing quote, where the caller's scan goes on.
    if (pos >= text.size() || text[pos] != '"') return false;
    out.clear();
    for (++pos; pos < text.size(); ++pos) {
        char c = text[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        // Characters other than n and t stand for themselves after a backslash, which covers the
        // escaped quote and backslash.
        if (c == '\\' && pos + 1 < text.size()) {
            char n = text[++pos];
            out.push_back(n == 'n' ? '\n' : n == 't' ? '\t' : n);
        } else {
            out.push_back(c);
        }
    }
    return false;
}

bool lookup(const std::string& path, const std::string& key, std::string& value) {
    std::ifstream in(path);
    if (!in) return false;
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    size_t pos = 0;
    std::string k, v;
    while ((pos = text.find('"', pos)) != std::string::npos) {
        if (!readQuoted(text, pos, k)) return false;
        size_t eq = text.find_first_not_of(" \t", pos);
        // Quoted text with no equals sign after it on the same line, such as a quoted word in a
        // comment, is no key; the search resumes behind it.
        if (eq == std::string::npos || text[eq] != '=') continue;
        pos = text.find('"', eq);
        if (pos == std::string::npos || !readQuoted(text, pos, v)) return false;
        // The first entry with the key wins.
        if (k == key) {
            value = v;
            return true;
        }
    }
    return false;
}

}  // namespace

// GLib lists the languages by preference, for example en_GB before en. A translation that is found
// but empty is still returned; the key itself comes back only when no file has it.
std::string localizedString(const std::string& resourceFolder, const std::string& key) {
    std::string value;
    for (const gchar* const* lang = g_get_language_names(); lang && *lang; ++lang) {
        if (lookup(resourceFolder + "/" + *lang + ".lproj/Localizable.strings", key, value)) return value;
    }
    for (const char* fallback : {"Base", "en"}) {
        if (lookup(resourceFolder + "/" + fallback + ".lproj/Localizable.strings", key, value)) return value;
    }
    return key;
}

}  // namespace platform
