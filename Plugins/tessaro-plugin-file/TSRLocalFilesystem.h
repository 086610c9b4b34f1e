// A filesystem over one directory of the device (its root): maps full paths to device paths and
// answers the page's file operations on them. Nothing outside the root is ever touched.
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "TSRFileSystem.h"

class TSRLocalFilesystem : public TSRFileSystem {
public:
    TSRLocalFilesystem(std::string name, std::string root);

    const std::string& fsRoot() const { return fsRoot_; }

    TSRPluginResult entryForLocalURI(const TSRFilesystemURL& url) override;
    TSRPluginResult getFileForURL(const TSRFilesystemURL& baseURL, const std::optional<std::string>& requestedPath,
                                  const Json& options) override;
    TSRPluginResult getParentForURL(const TSRFilesystemURL& url) override;
    TSRPluginResult setMetadataForURL(const TSRFilesystemURL& url, const Json& metadata) override;
    TSRPluginResult removeFileAtURL(const TSRFilesystemURL& url) override;
    TSRPluginResult recursiveRemoveFileAtURL(const TSRFilesystemURL& url) override;
    TSRPluginResult readEntriesAtURL(const TSRFilesystemURL& url) override;
    TSRPluginResult truncateFileAtURL(const TSRFilesystemURL& url, uint64_t position) override;
    TSRPluginResult writeToFileAtURL(const TSRFilesystemURL& url, const uint8_t* data, size_t size,
                                     bool append) override;
    void copyFileToURL(const TSRFilesystemURL& destURL, const std::string& newName,
                       const std::shared_ptr<TSRFileSystem>& srcFs, const TSRFilesystemURL& srcURL, bool copy,
                       ResultCallback callback) override;
    void readFileAtURL(const TSRFilesystemURL& url, int64_t start, int64_t end, ReadCallback callback) override;
    void getFileMetadataForURL(const TSRFilesystemURL& url, ResultCallback callback) override;
    // Encodes block by block as it reads: only the text is ever held whole.
    void readFileAtURLAsBase64(const TSRFilesystemURL& url, int64_t start, int64_t end, PrefixFunction prefixFor,
                               TextCallback callback) override;
    Json makeEntryForLocalURL(const TSRFilesystemURL& url) override;
    Json makeEntryForPath(const std::string& fullPath, bool isDirectory) override;

    bool offersFilesystemPathForURL() const override { return true; }
    std::optional<std::string> filesystemPathForURL(const TSRFilesystemURL& url) override;
    bool offersURLforFilesystemPath() const override { return true; }
    std::optional<TSRFilesystemURL> URLforFilesystemPath(const std::string& path) override;

    // The device path of a full path; nullopt when the full path would leave the root.
    std::optional<std::string> filesystemPathForFullPath(const std::string& fullPath) const;
    // The full path of a device path under the root; nullopt for any other path.
    std::optional<std::string> fullPathForFileSystemPath(const std::string& path) const;
    std::optional<TSRFilesystemURL> URLforFullPath(const std::optional<std::string>& fullPath) const;

    static std::string stripQueryParametersFromPath(const std::string& path);
    // Resolves ".." segments; the result never climbs above where the path starts.
    static std::string normalizePath(const std::string& path);
    // True when the dictionary holds a number (or boolean) under the key.
    static bool valueForKeyIsNumber(const Json& dictionary, const std::string& key);
    // False when a directory copied or moved from source to destination would land inside itself.
    static bool canCopyMoveSrc(const std::string& source, const std::string& destination);
    // MIME type for metadata: none when nothing exists there, "application/octet-stream" when unknown.
    static std::optional<std::string> mimeTypeForFileAtPath(const std::string& path);
    // MIME type for reads: the type database, then a few fixed answers, else none.
    static std::optional<std::string> getMimeTypeFromPath(const std::optional<std::string>& path);
    // Truncates a device file; its new length, 0 when it cannot be opened for writing.
    static uint64_t truncateFile(const std::string& path, uint64_t position);

private:
    TSRPluginResult doRemove(const std::string& path);
    bool isRoot(const std::string& devicePath) const;
    void copyFromOtherFilesystem(const std::string& newPath, const std::string& newFullPath,
                                 const std::shared_ptr<TSRFileSystem>& srcFs, const TSRFilesystemURL& srcURL,
                                 ResultCallback callback);

    std::string fsRoot_;
};
