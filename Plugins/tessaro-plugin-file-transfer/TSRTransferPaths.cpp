#include "TSRTransferPaths.h"

#include "TSRFile.h"
#include "platform/Url.h"

namespace tsrtransfer {

std::optional<std::string> uploadSourcePath(const std::string& source) {
    if (!source.empty() && source[0] == '/') return source;
    auto url = TSRFilesystemURL::parseStrict(source);
    if (!url) return std::nullopt;
    std::string path = url->path();
    if (path.empty()) return std::nullopt;
    return path;
}

std::optional<platform::Url> downloadTargetURL(const std::string& target, const std::shared_ptr<TSRFile>& filePlugin) {
    if (!target.empty() && target[0] == '/') {
        // Every "//" made "/", repeatedly: so any run of slashes ends as one.
        std::string path;
        path.reserve(target.size());
        for (char c : target)
            if (c != '/' || path.empty() || path.back() != '/') path += c;
        if (!filePlugin) return std::nullopt;
        auto url = filePlugin->fileSystemURLforLocalPath(path);
        if (!url) return std::nullopt;
        return platform::Url::parse(url->absoluteURL());
    }
    if (auto url = TSRFilesystemURL::parseStrict(target)) return url;
    return TSRFilesystemURL::parseStrict(platform::percentEncode(target, platform::UrlCharset::Fragment));
}

std::optional<std::string> targetFilePath(const std::string& target, const std::shared_ptr<TSRFile>& filePlugin) {
    TSRFilesystemURL fsURL(target);
    if (fsURL.fileSystemName() && filePlugin) return filePlugin->filesystemPathForURL(fsURL);
    return uploadSourcePath(target);
}

}  // namespace tsrtransfer
