#include "TSRAllowList.h"

#include <glib.h>

#include <string_view>

#include "platform/Log.h"

namespace {

constexpr const char* kPlaceholderScheme = "tsr-default-scheme";

bool isAlwaysAllowedScheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "ftps";
}

struct EntryParts {
    std::optional<std::string> scheme, host, port, path;
};

bool isHostChar(char c) { return c != '*' && c != '/' && c != ':'; }

// Reads an entry the way the pattern
//   ((\*|[A-Za-z-]+):/?/?)?(((\*\.)?[^*/:]+)|\*)?(:(\d+))?(/.*)?
// matches it from its start: scheme, host, port digits and path. Every part is optional and the
// match need not reach the end of the entry. An entry where nothing matches gives nullopt.
std::optional<EntryParts> parseEntry(std::string_view e) {
    EntryParts parts;
    const size_t n = e.size();
    size_t i = 0;

    size_t schemeEnd = 0;
    if (n > 0 && e[0] == '*') {
        schemeEnd = 1;
    } else {
        while (schemeEnd < n && (g_ascii_isalpha(e[schemeEnd]) || e[schemeEnd] == '-')) ++schemeEnd;
    }
    if (schemeEnd > 0 && schemeEnd < n && e[schemeEnd] == ':') {
        parts.scheme = std::string(e.substr(0, schemeEnd));
        i = schemeEnd + 1;
        for (int slashes = 0; slashes < 2 && i < n && e[i] == '/'; ++slashes) ++i;
    }

    auto hostRunEnd = [&](size_t from) {
        while (from < n && isHostChar(e[from])) ++from;
        return from;
    };
    if (e.substr(i, 2) == "*.") {
        size_t end = hostRunEnd(i + 2);
        if (end > i + 2) {
            parts.host = std::string(e.substr(i, end - i));
            i = end;
        }
    }
    if (!parts.host) {
        size_t end = hostRunEnd(i);
        if (end > i) {
            parts.host = std::string(e.substr(i, end - i));
            i = end;
        } else if (i < n && e[i] == '*') {
            parts.host = "*";
            ++i;
        }
    }

    if (i + 1 < n && e[i] == ':' && g_ascii_isdigit(e[i + 1])) {
        size_t end = i + 1;
        while (end < n && g_ascii_isdigit(e[end])) ++end;
        parts.port = std::string(e.substr(i + 1, end - i - 1));
        i = end;
    }

    if (i < n && e[i] == '/') {
        size_t end = i;
        while (end < n && TSRAllowListPattern::lineBreakLength(e, end) == 0) ++end;
        parts.path = std::string(e.substr(i, end - i));
        i = end;
    }

    // Nothing read: such an entry names nothing and must not widen the list to every web page.
    if (i == 0) return std::nullopt;
    return parts;
}

}  // namespace

TSRAllowList::TSRAllowList(const std::vector<std::string>& entries) {
    for (const auto& entry : entries) addAllowListEntry(entry);
}

void TSRAllowList::addAllowListEntry(const std::string& entry) {
    if (!allowList_) return;

    if (entry == "*") {
        platform::log("Unlimited access to network resources");
        allowList_.reset();
        permittedSchemes_.reset();
        return;
    }

    auto parts = parseEntry(entry);
    if (!parts) return;
    if (parts->scheme && !parts->host && (*parts->scheme == "file" || *parts->scheme == "content"))
        parts->host = "*";

    if (parts->scheme) {
        allowList_->emplace_back(parts->scheme, parts->host, parts->port, parts->path);
    } else {
        allowList_->emplace_back(std::string("http"), parts->host, parts->port, parts->path);
        allowList_->emplace_back(std::string("https"), parts->host, parts->port, parts->path);
    }

    if (permittedSchemes_ && parts->scheme) {
        if (*parts->scheme == "*") {
            permittedSchemes_.reset();
        } else {
            // URL schemes are compared in lower case, so the set holds them that way.
            std::string scheme = *parts->scheme;
            for (char& c : scheme) c = g_ascii_tolower(c);
            permittedSchemes_->insert(std::move(scheme));
        }
    }
}

bool TSRAllowList::schemeIsAllowed(const std::string& scheme) const {
    if (isAlwaysAllowedScheme(scheme)) return true;
    return !permittedSchemes_ || permittedSchemes_->count(scheme) != 0;
}

std::string TSRAllowList::errorStringForURL(const platform::Url& url) const {
    return tsrFormat(kAllowListRejectionFormatString, url.absoluteString().c_str());
}

bool TSRAllowList::anyPatternMatches(const TSRAllowListPattern::Subject& subject) const {
    for (const auto& pattern : *allowList_)
        if (pattern.matches(subject)) return true;
    return false;
}

bool TSRAllowList::URLIsAllowed(const platform::Url& url, bool logFailure) const {
    if (!allowList_) return true;

    TSRAllowListPattern::Subject subject = TSRAllowListPattern::subjectFor(url);
    if (!schemeIsAllowed(subject.scheme)) {
        if (logFailure) platform::log(errorStringForURL(url));
        return false;
    }

    // Web URLs are first tried as the same host and path under a scheme of their own (without the
    // port), which only patterns for any scheme can match, and only when every scheme is permitted.
    if (isAlwaysAllowedScheme(subject.scheme) && schemeIsAllowed(kPlaceholderScheme)) {
        TSRAllowListPattern::Subject placeholder;
        placeholder.scheme = kPlaceholderScheme;
        std::swap(placeholder.host, subject.host);
        std::swap(placeholder.path, subject.path);
        placeholder.pathHasLineBreak = subject.pathHasLineBreak;
        bool allowed = anyPatternMatches(placeholder);
        std::swap(placeholder.host, subject.host);
        std::swap(placeholder.path, subject.path);
        if (allowed) return true;
    }

    if (anyPatternMatches(subject)) return true;
    if (logFailure) platform::log(errorStringForURL(url));
    return false;
}
