/*
 * Takes file-system URLs apart and puts them together again. Both constructors end in the two
 * static splitters, which derive the filesystem name and the inner path separately from the same
 * platform URL; a text first has to pass parseStrict. escapePath works the other way and prepares
 * plain path text for a URL that parseStrict will accept.
 */
#include "TSRFilesystemURL.h"

namespace {
bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isTsrfile(const platform::Url& url) {
    return url.scheme() == kTSRFilesystemURLPrefix && url.hasAuthority() && url.host() == "localhost";
}

// The path as the platform reports it: percent-decoded, without a trailing "/".
std::string decodedPath(const platform::Url& url) {
    std::string path = url.path();
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}
}  // namespace

TSRFilesystemURL::TSRFilesystemURL(std::string_view text) {
    auto url = parseStrict(text);
    // A refused text leaves all three members null.
    if (url) *this = TSRFilesystemURL(*url);
}

TSRFilesystemURL::TSRFilesystemURL(const platform::Url& url)
    : url_(url), fileSystemName_(filesystemNameForLocalURI(url)), fullPath_(fullPathForLocalURI(url)) {}

std::optional<std::string> TSRFilesystemURL::filesystemNameForLocalURI(const platform::Url& url) {
    if (isTsrfile(url)) {
        // The first component after "/", as the platform splits a decoded path.
        const std::string path = url.path();
        size_t start = path.find_first_not_of('/');
        if (start == std::string::npos) return std::nullopt;
        size_t end = path.find('/', start);
        return path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    // A photo-library URL carries no filesystem name, so its scheme serves as one.
    if (url.scheme() == kTSRAssetsLibraryScheme) return std::string(kTSRAssetsLibraryScheme);
    return std::nullopt;
}

std::optional<std::string> TSRFilesystemURL::fullPathForLocalURI(const platform::Url& url) {
    if (isTsrfile(url)) {
        std::string path = decodedPath(url);
        // The query is joined to the path again: escapePath leaves "?" alone, so a name holding
        // one parses as path and query.
        if (url.query()) path += "?" + *url.query();
        // The search starts after the leading "/", past the filesystem name: "/persistent/a/b"
        // gives "/a/b", "/persistent" gives the empty path.
        size_t slash = path.size() > 1 ? path.find('/', 1) : std::string::npos;
        return slash == std::string::npos ? std::string() : path.substr(slash);
    }
    if (url.scheme() == kTSRAssetsLibraryScheme) {
        const std::string text = url.absoluteString();
        const size_t skip = std::string_view(kTSRAssetsLibraryScheme).size() + 2;
        return text.size() > skip ? text.substr(skip) : std::string();
    }
    return std::nullopt;
}

std::string TSRFilesystemURL::absoluteURL() const {
    // Appended in place: GCC 12 warns wrongly about the bounds of a chain of temporaries here.
    std::string url(kTSRFilesystemURLPrefix);
    url.append("://localhost/").append(fileSystemName_.value_or("")).append(fullPath_.value_or(""));
    return url;
}

std::optional<platform::Url> TSRFilesystemURL::parseStrict(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c <= 0x20 || c >= 0x7f) return std::nullopt;
        switch (c) {
            case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
                return std::nullopt;
            case '%':
                // Both hex digits must lie within the text, so a "%4" at the very end is refused.
                if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
                break;
            default:
                break;
        }
    }
    return platform::Url::parse(text);
}

std::string TSRFilesystemURL::escapePath(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Unsigned, because a negative char would index outside the hex table below. "é" in UTF-8
        // is the bytes C3 A9 and becomes "%C3%A9".
        const unsigned char c = static_cast<unsigned char>(ch);
        bool escape = c <= 0x20 || c >= 0x7f;
        switch (c) {
            // "%" is escaped as well, so the text must not be escaped already: "a%20b" would
            // become "a%2520b".
            case '"': case '%': case '#': case '<': case '>': case '[': case ']':
            case '{': case '}': case '\\': case '^': case '`': case '|':
                escape = true;
                break;
            default:
                break;
        }
        if (escape) {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}
