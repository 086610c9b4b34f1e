// The device's photo library as a read-only filesystem named "assets-library": asset URLs can be
// described, read, measured and copied into a local filesystem; everything else is refused.
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "TSRFileSystem.h"

class TSRAssetLibraryFilesystem : public TSRFileSystem {
public:
    explicit TSRAssetLibraryFilesystem(std::string name);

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
    // Answers on the photo library's thread.
    void readFileAtURL(const TSRFilesystemURL& url, int64_t start, int64_t end, ReadCallback callback) override;
    void getFileMetadataForURL(const TSRFilesystemURL& url, ResultCallback callback) override;
    Json makeEntryForLocalURL(const TSRFilesystemURL& url) override;
    Json makeEntryForPath(const std::string& fullPath, bool isDirectory) override;

    bool offersFilesystemPathForURL() const override { return true; }
    // A path-like text naming no real file.
    std::optional<std::string> filesystemPathForURL(const TSRFilesystemURL& url) override;

    // The photo-library URL of a file-system URL.
    static std::string assetLibraryURLForLocalURL(const TSRFilesystemURL& url);
    static std::optional<std::string> getMimeTypeFromPath(const std::optional<std::string>& path);
};
