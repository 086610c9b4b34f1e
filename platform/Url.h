// A URL as the shell needs it: scheme and host kept exactly as written, the path available
// percent-decoded, query and fragment, relative resolution (RFC 3986) and file URLs.
// Hand-written because common parsers lower-case or normalise what callers must see unchanged.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class Url {
public:
    Url() = default;

    // An absolute URL (with a scheme); nullopt when the text is not one.
    static std::optional<Url> parse(std::string_view text);
    // The file URL of an absolute path; a trailing slash is added when `isDirectory`.
    static Url fileURLWithPath(const std::string& path, bool isDirectory = false);
    // Resolves a reference (absolute or relative) against this URL.
    std::optional<Url> resolve(std::string_view reference) const;

    const std::string& scheme() const { return scheme_; }
    bool hasAuthority() const { return hasAuthority_; }
    const std::string& user() const { return user_; }
    const std::string& host() const { return host_; }
    std::optional<int> port() const { return port_; }
    // The path percent-decoded.
    std::string path() const;
    // The path as written (percent-encoded).
    const std::string& rawPath() const { return path_; }
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }

    std::string absoluteString() const;
    bool isFileURL() const;
    bool empty() const { return scheme_.empty(); }

    // Last path component (decoded), its extension without the dot, and the URL without it.
    std::string lastPathComponent() const;
    std::string pathExtension() const;
    Url deletingLastPathComponent() const;
    // The URL with a decoded path component appended (percent-encoded as needed).
    Url appendingPathComponent(const std::string& component) const;
    Url withoutQueryAndFragment() const;

    bool operator==(const Url& other) const { return absoluteString() == other.absoluteString(); }

private:
    std::string scheme_;
    bool hasAuthority_ = false;
    std::string user_;  // user info, as written, without the "@"
    std::string host_;
    std::optional<int> port_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

enum class UrlCharset { Path, Query, Fragment, PathComponent, Host, QueryValue };

// Percent-encodes every byte not allowed in the given URL component.
std::string percentEncode(std::string_view text, UrlCharset allowed);
// Decodes %XX sequences; an invalid sequence is kept as it is.
std::string percentDecode(std::string_view text);

// Removes "." and ".." segments of a path (RFC 3986, 5.2.4).
std::string removeDotSegments(std::string_view path);

}  // namespace platform
