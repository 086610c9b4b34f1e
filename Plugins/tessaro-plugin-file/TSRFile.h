// The file plug-in: registers the named filesystems over the app's data container, the bundle,
// the photo library and "/", and turns the page's file actions into filesystem operations.
// Other plug-ins use it (service "File") to turn device paths and URLs into entries.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TSRFileSystem.h"
#include "TSRFilesystemURL.h"
#include "TSRPlugin.h"

class TSRFile : public TSRPlugin {
public:
    TSR_PLUGIN_CLASS(TSRFile)
    TSRFile();

    void pluginInitialize() override;

    // The file plug-in that initialised last (null before any did, or once it is gone).
    static std::shared_ptr<TSRFile> filePlugin();

    // ---- operations for other plug-ins ----
    void registerFilesystem(const std::shared_ptr<TSRFileSystem>& filesystem);
    std::shared_ptr<TSRFileSystem> fileSystemByName(const std::string& name) const;
    std::shared_ptr<TSRFileSystem> filesystemForURL(const TSRFilesystemURL& url) const;
    // A page argument as a file-system URL; "file://" URLs are mapped through the registered roots.
    std::optional<TSRFilesystemURL> fileSystemURLforArg(const std::string& text) const;
    std::optional<TSRFilesystemURL> fileSystemURLforLocalPath(const std::string& path) const;
    std::optional<std::string> filesystemPathForURL(const TSRFilesystemURL& url) const;
    Json makeEntryForPath(const std::string& fullPath, const std::string& fileSystemName, bool isDirectory) const;
    Json makeEntryForLocalURL(const TSRFilesystemURL& url) const;
    Json makeEntryForURL(const platform::Url& url) const;
    Json getDirectoryEntry(const std::string& path, bool isDirectory) const;
    static std::optional<std::string> getMimeTypeFromPath(const std::optional<std::string>& path);
    static std::optional<uint64_t> checkFreeDiskSpace(const std::string& path);
    // Percent escapes decoded (as UTF-8), then escaped again the way URL paths need; null when the
    // escapes do not decode.
    static std::optional<std::string> encodePath(const std::string& text);

    const std::vector<std::shared_ptr<TSRFileSystem>>& fileSystems() const { return fileSystems_; }
    const std::string& rootDocsPath() const { return rootDocsPath_; }
    const std::string& appLibraryPath() const { return appLibraryPath_; }
    const std::string& appTempPath() const { return appTempPath_; }

    // ---- actions ----
    void requestFileSystem(const TSRInvokedUrlCommand& command);
    void requestAllFileSystems(const TSRInvokedUrlCommand& command);
    void requestAllPaths(const TSRInvokedUrlCommand& command);
    void resolveLocalFileSystemURI(const TSRInvokedUrlCommand& command);
    void getFile(const TSRInvokedUrlCommand& command);
    void getDirectory(const TSRInvokedUrlCommand& command);
    void getParent(const TSRInvokedUrlCommand& command);
    void setMetadata(const TSRInvokedUrlCommand& command);
    void remove(const TSRInvokedUrlCommand& command);
    void removeRecursively(const TSRInvokedUrlCommand& command);
    void copyTo(const TSRInvokedUrlCommand& command);
    void moveTo(const TSRInvokedUrlCommand& command);
    void getFileMetadata(const TSRInvokedUrlCommand& command);
    void readEntries(const TSRInvokedUrlCommand& command);
    void readAsText(const TSRInvokedUrlCommand& command);
    void readAsDataURL(const TSRInvokedUrlCommand& command);
    void readAsArrayBuffer(const TSRInvokedUrlCommand& command);
    void readAsBinaryString(const TSRInvokedUrlCommand& command);
    void write(const TSRInvokedUrlCommand& command);
    void truncate(const TSRInvokedUrlCommand& command);
    void testFileExists(const TSRInvokedUrlCommand& command);
    void testDirectoryExists(const TSRInvokedUrlCommand& command);
    void getFreeDiskSpace(const TSRInvokedUrlCommand& command);
    void _getLocalFilesystemPath(const TSRInvokedUrlCommand& command);

private:
    struct Resolved {
        TSRFilesystemURL url;
        std::shared_ptr<TSRFileSystem> filesystem;
    };
    // The URL of argument `index` and its filesystem; nullopt when either is missing.
    std::optional<Resolved> resolveArgument(const TSRInvokedUrlCommand& command, size_t index) const;
    void registerLocal(const std::string& name, const std::string& root);
    void copyOrMove(const TSRInvokedUrlCommand& command, bool copy);
    enum class ReadKind { Text, DataURL, ArrayBuffer, BinaryString };
    void readFile(const TSRInvokedUrlCommand& command, ReadKind kind);
    void removeEntry(const TSRInvokedUrlCommand& command, bool recursively);
    void send(const TSRPluginResult& result, const TSRInvokedUrlCommand& command);

    std::vector<std::shared_ptr<TSRFileSystem>> fileSystems_;
    std::string rootDocsPath_;
    std::string appLibraryPath_;
    std::string appTempPath_;
};
