/*
 * Finds and edits header fields by name without regard to case, and reads the charset out of
 * Content-Type. Fields stay in a plain list, so each operation scans it from the front.
 */
#include "platform/http/HttpTypes.h"

#include <algorithm>
#include <strings.h>

namespace platform::http {
namespace {
// The sizes are compared first because strncasecmp over a.size() characters would otherwise accept
// a mere prefix or read past a shorter b.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}
}  // namespace

std::optional<std::string> headerValue(const HeaderList& headers, std::string_view name) {
    for (const auto& [n, v] : headers)
        if (sameName(n, name)) return v;
    return std::nullopt;
}

void removeHeader(HeaderList& headers, std::string_view name) {
    headers.erase(std::remove_if(headers.begin(), headers.end(), [&](const auto& h) { return sameName(h.first, name); }),
                  headers.end());
}

// The new field goes to the end of the list, not to the old one's place.
void setHeader(HeaderList& headers, const std::string& name, const std::string& value) {
    removeHeader(headers, name);
    headers.emplace_back(name, value);
}

std::optional<std::string> HttpResponse::textEncodingName() const {
    auto type = header("Content-Type");
    if (!type) return std::nullopt;
    // Parameters after the media type: ...; charset=NAME (optionally quoted).
    size_t pos = 0;
    while ((pos = type->find(';', pos)) != std::string::npos) {
        ++pos;
        while (pos < type->size() && (*type)[pos] == ' ') ++pos;
        // With text/html; charset="utf-8" the scan passes the semicolon and the space, matches
        // here and returns utf-8 without quotes; any other parameter sends it on to the next
        // semicolon.
        if (strncasecmp(type->c_str() + pos, "charset=", 8) != 0) continue;
        std::string value = type->substr(pos + 8);
        value = value.substr(0, value.find(';'));
        while (!value.empty() && value.back() == ' ') value.pop_back();
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (value.empty()) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

}  // namespace platform::http
