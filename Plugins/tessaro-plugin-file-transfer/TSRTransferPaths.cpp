/*
 * Turns the source and target texts of transfers into device paths and URLs. Functions that give a
 * device path pass it through allowed() last, with read access for sources and write access for
 * targets. downloadTargetURL only names the target; the sandbox is asked when targetFilePath finds
 * its path.
 */
#include "TSRTransferPaths.h"

#include "TSRFile.h"
#include "platform/AppSandbox.h"
#include "platform/Url.h"

namespace tsrtransfer {
namespace {
constexpr const char* kFeature = "file transfer";

// Where the page steers a transfer to read or write a device path, the app sandbox decides.
std::optional<std::string> allowed(std::optional<std::string> path, platform::SandboxAccess access) {
    // A refused path and a missing one both come back as nullopt, so callers cannot tell them
    // apart.
    if (path && !platform::AppSandbox::check(*path, access, kFeature)) return std::nullopt;
    return path;
}

std::optional<std::string> pathOf(const std::string& text) {
    // Device paths are taken before any URL parsing, so a '?' or '%' in a file name stays part of
    // the name.
    if (!text.empty() && text[0] == '/') return text;
    auto url = TSRFilesystemURL::parseStrict(text);
    if (!url) return std::nullopt;
    std::string path = url->path();
    if (path.empty()) return std::nullopt;
    return path;
}
}  // namespace

std::optional<std::string> uploadSourcePath(const std::string& source) {
    return allowed(pathOf(source), platform::SandboxAccess::Read);
}

std::optional<std::string> readableUploadPath(const std::string& path) {
    return allowed(path, platform::SandboxAccess::Read);
}

std::optional<std::string> downloadSourcePath(const std::string& source) {
    auto url = platform::Url::parse(source);
    if (!url || !url->isFileURL()) return std::nullopt;
    return allowed(url->path(), platform::SandboxAccess::Read);
}

std::optional<platform::Url> downloadTargetURL(const std::string& target, const std::shared_ptr<TSRFile>& filePlugin) {
    if (!target.empty() && target[0] == '/') {
        // Every "//" made "/", repeatedly: so any run of slashes ends as one.
        std::string path;
        // A slash is dropped when the last character kept is one, so "/a///b" becomes "/a/b" in
        // one pass.
        path.reserve(target.size());
        for (char c : target)
            if (c != '/' || path.empty() || path.back() != '/') path += c;
        if (!filePlugin) return std::nullopt;
        auto url = filePlugin->fileSystemURLforLocalPath(path);
        if (!url) return std::nullopt;
        return platform::Url::parse(url->absoluteURL());
    }
    // The text is tried as it stands first, so a target that already parses is not escaped again.
    if (auto url = TSRFilesystemURL::parseStrict(target)) return url;
    return TSRFilesystemURL::parseStrict(platform::percentEncode(target, platform::UrlCharset::Fragment));
}

std::optional<std::string> targetFilePath(const std::string& target, const std::shared_ptr<TSRFile>& filePlugin) {
    TSRFilesystemURL fsURL(target);
    // A URL that names a filesystem is mapped by the plug-in alone: when that finds no path, the
    // URL's own path is not tried instead.
    if (fsURL.fileSystemName() && filePlugin)
        return allowed(filePlugin->filesystemPathForURL(fsURL), platform::SandboxAccess::Write);
    return allowed(pathOf(target), platform::SandboxAccess::Write);
}

}  // namespace tsrtransfer
