// A named filesystem the page can reach through file-system URLs: describes, reads, writes,
// lists, copies and removes its entries, answering with plug-in results.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TSRCommandDelegate.h"
#include "TSRFileError.h"
#include "TSRFilesystemURL.h"
#include "TSRPluginResult.h"
#include "platform/Base64.h"
#include "platform/Json.h"

class TSRFileSystem {
public:
    using ResultCallback = std::function<void(TSRPluginResult)>;
    // data and MIME type on success (error code 0); no data and an error code otherwise.
    using ReadCallback =
        std::function<void(std::optional<std::vector<uint8_t>> data, std::optional<std::string> mimeType, int error)>;

    virtual ~TSRFileSystem() = default;

    virtual TSRPluginResult entryForLocalURI(const TSRFilesystemURL& url) = 0;
    virtual TSRPluginResult getFileForURL(const TSRFilesystemURL& baseURL,
                                          const std::optional<std::string>& requestedPath, const Json& options) = 0;
    virtual TSRPluginResult getParentForURL(const TSRFilesystemURL& url) = 0;
    virtual TSRPluginResult setMetadataForURL(const TSRFilesystemURL& url, const Json& metadata) = 0;
    virtual TSRPluginResult removeFileAtURL(const TSRFilesystemURL& url) = 0;
    virtual TSRPluginResult recursiveRemoveFileAtURL(const TSRFilesystemURL& url) = 0;
    virtual TSRPluginResult readEntriesAtURL(const TSRFilesystemURL& url) = 0;
    virtual TSRPluginResult truncateFileAtURL(const TSRFilesystemURL& url, uint64_t position) = 0;
    virtual TSRPluginResult writeToFileAtURL(const TSRFilesystemURL& url, const uint8_t* data, size_t size,
                                             bool append) = 0;
    // Copies (or moves) the source into the destination directory under newName; the callback is
    // called exactly once.
    virtual void copyFileToURL(const TSRFilesystemURL& destURL, const std::string& newName,
                               const std::shared_ptr<TSRFileSystem>& srcFs, const TSRFilesystemURL& srcURL, bool copy,
                               ResultCallback callback) = 0;
    // Reads bytes [start, end); end -1 reads to the end. The callback is called exactly once.
    virtual void readFileAtURL(const TSRFilesystemURL& url, int64_t start, int64_t end, ReadCallback callback) = 0;
    virtual void getFileMetadataForURL(const TSRFilesystemURL& url, ResultCallback callback) = 0;

    // Reads as readFileAtURL does and answers the bytes as base64 text following prefixFor(MIME type).
    // Filesystems may build the text while they read, never holding the bytes and their text at once.
    using PrefixFunction = std::function<std::string(const std::string& mimeType)>;
    using TextCallback =
        std::function<void(std::optional<std::string> text, std::optional<std::string> mimeType, int error)>;
    virtual void readFileAtURLAsBase64(const TSRFilesystemURL& url, int64_t start, int64_t end,
                                       PrefixFunction prefixFor, TextCallback callback);
    // The entry of what the URL names, or null.
    virtual Json makeEntryForLocalURL(const TSRFilesystemURL& url) = 0;
    virtual Json makeEntryForPath(const std::string& fullPath, bool isDirectory) = 0;

    // Optional: the device path of a URL, and the URL of a device path.
    virtual bool offersFilesystemPathForURL() const { return false; }
    virtual std::optional<std::string> filesystemPathForURL(const TSRFilesystemURL& url) {
        (void)url;
        return std::nullopt;
    }
    virtual bool offersURLforFilesystemPath() const { return false; }
    virtual std::optional<TSRFilesystemURL> URLforFilesystemPath(const std::string& path) {
        (void)path;
        return std::nullopt;
    }

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

    // Applied to every nativeURL; may be called from any thread.
    TSRUrlTransformer urlTransformer() const {
        std::lock_guard lock(transformerMutex_);
        return urlTransformer_;
    }
    void setUrlTransformer(TSRUrlTransformer transformer) {
        std::lock_guard lock(transformerMutex_);
        urlTransformer_ = std::move(transformer);
    }

protected:
    platform::Url transformed(const platform::Url& url) const {
        auto transformer = urlTransformer();
        return transformer ? transformer(url) : url;
    }

private:
    std::string name_;
    mutable std::mutex transformerMutex_;
    TSRUrlTransformer urlTransformer_;
};

inline void TSRFileSystem::readFileAtURLAsBase64(const TSRFilesystemURL& url, int64_t start, int64_t end,
                                                 PrefixFunction prefixFor, TextCallback callback) {
    readFileAtURL(url, start, end,
                  [prefixFor = std::move(prefixFor), callback = std::move(callback)](
                      std::optional<std::vector<uint8_t>> data, std::optional<std::string> mimeType, int error) {
                      if (!data) {
                          callback(std::nullopt, std::move(mimeType), error);
                          return;
                      }
                      std::string text = prefixFor(mimeType.value_or("*/*"));
                      text.reserve(text.size() + (data->size() + 2) / 3 * 4);
                      platform::base64EncodeAppend(data->data(), data->size(), text);
                      data.reset();
                      callback(std::move(text), std::move(mimeType), 0);
                  });
}
