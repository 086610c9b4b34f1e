// A file-system URL split into the filesystem it names and the path inside that filesystem:
// tsrfile://localhost/<filesystem>/<path>, or a photo-library asset URL.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/Url.h"

inline constexpr const char* kTSRFilesystemURLPrefix = "tsrfile";
inline constexpr const char* kTSRAssetsLibraryScheme = "assets-library";
inline constexpr const char* kTSRAssetsLibraryPrefix = "assets-library://";

class TSRFilesystemURL {
public:
    TSRFilesystemURL() = default;
    // Never refused: a text that is no URL, or a URL of neither form, gives null name and path.
    explicit TSRFilesystemURL(std::string_view text);
    explicit TSRFilesystemURL(const platform::Url& url);

    static TSRFilesystemURL fileSystemURLWithString(std::string_view text) { return TSRFilesystemURL(text); }
    static TSRFilesystemURL fileSystemURLWithURL(const platform::Url& url) { return TSRFilesystemURL(url); }

    static std::optional<std::string> filesystemNameForLocalURI(const platform::Url& url);
    static std::optional<std::string> fullPathForLocalURI(const platform::Url& url);

    // "tsrfile://localhost/" followed by the name and the full path, as they are.
    std::string absoluteURL() const;

    const std::optional<platform::Url>& url() const { return url_; }
    const std::optional<std::string>& fileSystemName() const { return fileSystemName_; }
    const std::optional<std::string>& fullPath() const { return fullPath_; }
    void setUrl(std::optional<platform::Url> url) { url_ = std::move(url); }
    void setFileSystemName(std::optional<std::string> name) { fileSystemName_ = std::move(name); }
    void setFullPath(std::optional<std::string> path) { fullPath_ = std::move(path); }

    // Parses a URL the strict way: characters that may not appear in a URL (blanks, quotes, angle
    // brackets, braces, backslash, caret, grave accent, vertical bar, controls, non-ASCII) or a broken
    // percent escape make the text no URL.
    static std::optional<platform::Url> parseStrict(std::string_view text);
    // Escapes what may not stand in a URL path: blanks, quotes, "%", "#", brackets, braces, backslash,
    // caret, grave accent, vertical bar, controls and every non-ASCII byte. "/", "?", "&", "=", ":" stay.
    static std::string escapePath(std::string_view text);

private:
    std::optional<platform::Url> url_;
    std::optional<std::string> fileSystemName_;
    std::optional<std::string> fullPath_;
};
