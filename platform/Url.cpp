/*
 * Cuts URL text into components and builds resolution, file URLs and path editing on top of them.
 * Both parse and resolve begin with split, which only finds the boundaries; parse then takes user,
 * host and port out of the authority. Components are stored still percent-encoded and path()
 * decodes on request, so absoluteString can join them again without having to guess what was
 * escaped. Functions that derive a URL work on a copy and leave the original as it was.
 */
#include "platform/Url.h"

#include <cctype>

namespace platform {
namespace {

// The cast matters: std::isalnum is undefined for negative values, which a plain char above 127
// can be.
bool isSchemeChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }

struct Parts {
    std::optional<std::string> scheme;
    bool hasAuthority = false;
    std::string authority;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

Parts split(std::string_view s) {
    Parts p;
    size_t hash = s.find('#');
    if (hash != std::string_view::npos) {
        p.fragment = std::string(s.substr(hash + 1));
        s = s.substr(0, hash);
    }
    size_t q = s.find('?');
    if (q != std::string_view::npos) {
        p.query = std::string(s.substr(q + 1));
        s = s.substr(0, q);
    }
    size_t colon = s.find(':');
    // A colon ends a scheme only after a leading letter followed by scheme characters. "1a:b" and
    // "a/b:c" therefore stay paths.
    if (colon != std::string_view::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(s[0]))) {
        bool ok = true;
        for (size_t i = 0; i < colon; ++i) ok = ok && isSchemeChar(s[i]);
        size_t slash = s.find('/');
        if (ok && (slash == std::string_view::npos || slash > colon)) {
            p.scheme = std::string(s.substr(0, colon));
            s = s.substr(colon + 1);
        }
    }
    if (s.substr(0, 2) == "//") {
        p.hasAuthority = true;
        s = s.substr(2);
        // Browsers read "\" as "/" in web URLs; ending the authority there too keeps the host we
        // see the same as the one a web view would load.
        std::string lower;
        for (char c : p.scheme.value_or("")) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        const bool special = lower == "http" || lower == "https" || lower == "ws" || lower == "wss" ||
                             lower == "ftp" || lower == "file";
        size_t end = s.find_first_of(special ? "/\\" : "/");
        p.authority = std::string(s.substr(0, end));
        // The delimiter stays with the rest, so a path after an authority is either empty or
        // starts with the slash that ended it.
        s = end == std::string_view::npos ? std::string_view() : s.substr(end);
    }
    p.path = std::string(s);
    return p;
}

bool unreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool subDelim(unsigned char c) {
    return c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' ||
           c == ',' || c == ';' || c == '=';
}

// "%" is in none of the sets, so text that is already encoded gets encoded again: "%20" becomes
// "%2520".
bool allowedIn(unsigned char c, UrlCharset set) {
    if (unreserved(c)) return true;
    switch (set) {
        case UrlCharset::Path:
            return subDelim(c) || c == ':' || c == '@' || c == '/';
        case UrlCharset::PathComponent:
            return subDelim(c) || c == ':' || c == '@';
        case UrlCharset::Query:
        case UrlCharset::Fragment:
            return subDelim(c) || c == ':' || c == '@' || c == '/' || c == '?';
        case UrlCharset::QueryValue:
            // "&", "=" and "+" are escaped here because query parsers commonly read them as
            // separators or as a space.
            return (subDelim(c) && c != '&' && c != '=' && c != '+') || c == ':' || c == '@' || c == '/' || c == '?';
        case UrlCharset::Host:
            return subDelim(c) || c == ':' || c == '[' || c == ']';
    }
    return false;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Replaces everything after the base's last slash: "/a/b" with "c" gives "/a/c", while "/a/b/"
// with "c" gives "/a/b/c". Dot segments are left for the caller to remove.
std::string mergePaths(const Url& base, const std::string& ref) {
    if (base.hasAuthority() && base.rawPath().empty()) return "/" + ref;
    const std::string& bp = base.rawPath();
    size_t slash = bp.rfind('/');
    // Under an authority the merged path must start with "/", or its text would run into the host.
    if (slash == std::string::npos) return base.hasAuthority() ? "/" + ref : ref;
    return bp.substr(0, slash + 1) + ref;
}

}  // namespace

std::string percentEncode(std::string_view text, UrlCharset allowed) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Iterating as unsigned char keeps c >> 4 within 0 to 15; a negative char would index outside
    // the hex table.
    for (unsigned char c : text) {
        if (allowedIn(c, allowed)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a trailing "%4" is copied literally. Decoded
        // output is not scanned again: "%2541" becomes "%41", not "A".
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// Moves segments from input to output, dropping the last output segment at each "..". For
// "/a/b/../c" the output grows to "/a/b", shrinks to "/a" and ends as "/a/c". A ".." above the
// root finds nothing to drop, so "/../x" gives "/x".
std::string removeDotSegments(std::string_view in) {
    std::string input(in), output;
    while (!input.empty()) {
        if (input.rfind("../", 0) == 0) {
            input.erase(0, 3);
        } else if (input.rfind("./", 0) == 0) {
            input.erase(0, 2);
        } else if (input.rfind("/./", 0) == 0) {
            input.erase(0, 2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.rfind("/../", 0) == 0 || input == "/..") {
            input = input == "/.." ? "/" : input.substr(3);
            size_t slash = output.rfind('/');
            output.erase(slash == std::string::npos ? 0 : slash);
        } else if (input == "." || input == "..") {
            input.clear();
        } else {
            // A segment travels with its leading slash, so the search for the next slash starts
            // behind it. At least one character moves each time, even for the empty segment in
            // "//a", which is what ends the loop.
            size_t start = input[0] == '/' ? 1 : 0;
            size_t next = input.find('/', start);
            output += input.substr(0, next);
            input.erase(0, next == std::string::npos ? input.size() : next);
        }
    }
    return output;
}

std::optional<Url> Url::parse(std::string_view text) {
    Parts p = split(text);
    if (!p.scheme) return std::nullopt;
    Url u;
    u.scheme_ = *p.scheme;
    u.hasAuthority_ = p.hasAuthority;
    if (p.hasAuthority) {
        std::string_view auth = p.authority;
        // The last "@" separates the user info, so "a@b@host" has user "a@b" and host "host".
        size_t at = auth.rfind('@');
        if (at != std::string_view::npos) {
            u.user_ = std::string(auth.substr(0, at));
            auth = auth.substr(at + 1);
        }
        size_t colon = auth.rfind(':');
        size_t bracket = auth.rfind(']');
        // Colons inside brackets belong to an IPv6 address: "[::1]" has no port, "[::1]:8080" has
        // port 8080.
        if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
            std::string_view portText = auth.substr(colon + 1);
            auth = auth.substr(0, colon);
            // "host:" is written back as "host", so a host that still holds a colon would then
            // read as one with a port: such an authority is no URL.
            if (portText.empty() && auth.find(':', bracket == std::string_view::npos ? 0 : bracket) != std::string_view::npos)
                return std::nullopt;
            if (!portText.empty()) {
                int port = 0;
                for (char c : portText) {
                    // Checking the range before each multiplication keeps a long digit string from
                    // overflowing int. The check after the loop catches a last digit that goes too
                    // far, as in "70000".
                    if (!std::isdigit(static_cast<unsigned char>(c)) || port > 65535) return std::nullopt;
                    port = port * 10 + (c - '0');
                }
                if (port > 65535) return std::nullopt;
                u.port_ = port;
            }
        }
        u.host_ = std::string(auth);
    }
    u.path_ = p.path;
    u.query_ = p.query;
    u.fragment_ = p.fragment;
    return u;
}

Url Url::fileURLWithPath(const std::string& path, bool isDirectory) {
    Url u;
    u.scheme_ = "file";
    u.hasAuthority_ = true;
    std::string p = path;
    if (p.empty() || p[0] != '/') p = "/" + p;
    if (isDirectory && p.back() != '/') p.push_back('/');
    // Encoding turns "?" and "#" in a file name into escapes; left bare, they would read back as
    // the start of a query or fragment.
    u.path_ = percentEncode(p, UrlCharset::Path);
    return u;
}

std::optional<Url> Url::resolve(std::string_view reference) const {
    Parts r = split(reference);
    Url t;
    // A reference with its own scheme ignores the base entirely, and its path keeps any dot
    // segments.
    if (r.scheme) return parse(reference);
    t.scheme_ = scheme_;
    if (r.hasAuthority) {
        auto parsed = parse(scheme_ + ":" + std::string(reference));
        if (!parsed) return std::nullopt;
        parsed->path_ = removeDotSegments(parsed->path_);
        return parsed;
    }
    t.hasAuthority_ = hasAuthority_;
    t.user_ = user_;
    t.host_ = host_;
    t.port_ = port_;
    // With an empty path the base's path stays: "?x" replaces only the query, and "#f" keeps the
    // query too. The base's fragment is not carried over in either branch.
    if (r.path.empty()) {
        t.path_ = path_;
        t.query_ = r.query ? r.query : query_;
    } else {
        t.path_ = r.path[0] == '/' ? removeDotSegments(r.path) : removeDotSegments(mergePaths(*this, r.path));
        t.query_ = r.query;
        // Without an authority, a path that came out starting with "//" would read back as one:
        // "/." in front names the same path and keeps it a path.
        if (!t.hasAuthority_ && t.path_.rfind("//", 0) == 0) t.path_.insert(0, "/.");
    }
    t.fragment_ = r.fragment;
    return t;
}

std::string Url::path() const { return percentDecode(path_); }

// Equality compares this text, so it is case-sensitive, and "a:b?" differs from "a:b" because an
// empty query still writes its "?".
std::string Url::absoluteString() const {
    std::string out = scheme_ + ":";
    if (hasAuthority_) {
        out += "//";
        if (!user_.empty()) out += user_ + "@";
        out += host_;
        if (port_) out += ":" + std::to_string(*port_);
    }
    out += path_;
    if (query_) out += "?" + *query_;
    if (fragment_) out += "#" + *fragment_;
    return out;
}

// The scheme is stored as written, so "FILE" has to be lower-cased before comparing.
bool Url::isFileURL() const {
    if (scheme_.size() != 4) return false;
    std::string lower;
    for (char c : scheme_) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return lower == "file";
}

// "/a/b/" gives "b" and "/" gives "/". Decoding comes first, so an escaped slash also separates:
// "/a%2Fb" gives "b".
std::string Url::lastPathComponent() const {
    std::string p = path();
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p == "/") return p;
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string Url::pathExtension() const {
    std::string last = lastPathComponent();
    size_t dot = last.rfind('.');
    // A leading dot marks no extension and a trailing one has nothing behind it: ".profile" and
    // "name." give "", "a.tar.gz" gives "gz".
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) return "";
    return last.substr(dot + 1);
}

// Works on the encoded path so that escapes survive. The slash before the removed component stays:
// "/a/b/" becomes "/a/", and "/" remains "/".
Url Url::deletingLastPathComponent() const {
    Url u = *this;
    std::string p = path_;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t slash = p.rfind('/');
    u.path_ = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
    u.query_.reset();
    u.fragment_.reset();
    return u;
}

Url Url::appendingPathComponent(const std::string& component) const {
    Url u = *this;
    if (u.path_.empty() || u.path_.back() != '/') u.path_.push_back('/');
    std::string c = component;
    while (!c.empty() && c.front() == '/') c.erase(0, 1);
    // Slashes inside the component are kept, so "b/c d" appended to "/a" gives "/a/b/c%20d". Query
    // and fragment stay on the result.
    u.path_ += percentEncode(c, UrlCharset::Path);
    return u;
}

Url Url::withoutQueryAndFragment() const {
    Url u = *this;
    u.query_.reset();
    u.fragment_.reset();
    return u;
}

}  // namespace platform
