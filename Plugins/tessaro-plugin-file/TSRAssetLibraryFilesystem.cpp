/*
 * Presents the photo library as a filesystem that can be read but not changed. Reads and metadata
 * turn the local URL into an asset URL, look the asset up and answer through a callback, with
 * library failures translated into results for the page. Entries are built from the path alone,
 * without a lookup. Operations that would change or list assets answer at once with a fixed error.
 */
#include "TSRAssetLibraryFilesystem.h"

#include <algorithm>
#include <new>

#include "TSRFilePaths.h"
#include "TSRLocalFilesystem.h"
#include "platform/Log.h"
#include "platform/Memory.h"
#include "platform/PhotoLibrary.h"

namespace {
// For refusals that have a numeric file error code; malformed() carries a text instead.
TSRPluginResult ioError(int code) {
    return TSRPluginResult::resultWithStatusMessageAsInt(TSRCommandStatus_IO_EXCEPTION, code);
}

TSRPluginResult malformed(const char* message) {
    return TSRPluginResult::resultWithStatusMessageAsString(TSRCommandStatus_MALFORMED_URL_EXCEPTION,
                                                            std::string(message));
}
}  // namespace

TSRAssetLibraryFilesystem::TSRAssetLibraryFilesystem(std::string name) { setName(std::move(name)); }

// Gives the URL under which the photo library knows the asset. In the localhost form, what follows
// the prefix is kept: "/asset/a.JPG?id=1" is put after the library scheme and ":/", which gives
// "://asset/a.JPG?id=1" behind the scheme. Other URLs are returned as they are, and a missing one
// gives an empty string.
std::string TSRAssetLibraryFilesystem::assetLibraryURLForLocalURL(const TSRFilesystemURL& url) {
    if (!url.url()) return "";
    const std::string text = url.url()->absoluteString();
    if (url.url()->scheme() == kTSRFilesystemURLPrefix) {
        // Built by appending: GCC 12 misreads `std::string(constant) + "..."` as out of bounds.
        std::string prefix = kTSRFilesystemURLPrefix;
        prefix += "://localhost/";
        prefix += kTSRAssetsLibraryScheme;
        std::string assetURL = kTSRAssetsLibraryScheme;
        assetURL += ":/";
        // The prefix is cut off by length. The size test keeps append from throwing when the text
        // is shorter than the prefix.
        if (text.size() > prefix.size()) assetURL.append(text, prefix.size());
        return assetURL;
    }
    return text;
}

std::optional<std::string> TSRAssetLibraryFilesystem::getMimeTypeFromPath(const std::optional<std::string>& path) {
    return TSRLocalFilesystem::getMimeTypeFromPath(path);
}

// The trailing slash of a directory goes into "fullPath" only; the name and the native URL come
// from the path as it was given.
Json TSRAssetLibraryFilesystem::makeEntryForPath(const std::string& fullPath, bool isDirectory) {
    std::string path = fullPath;
    if (isDirectory && (path.empty() || path.back() != '/')) path += '/';
    Json entry = Json::object();
    entry["isFile"] = !isDirectory;
    entry["isDirectory"] = isDirectory;
    entry["name"] = tsrpath::lastComponent(fullPath);  // the query stays part of an asset's name
    entry["fullPath"] = path;
    entry["filesystemName"] = name();
    std::string nativeText = kTSRAssetsLibraryScheme;
    nativeText += ":/";
    nativeText += fullPath;
    // "nativeURL" is left out when the text does not parse, so readers of an entry must allow for
    // its absence.
    if (auto native = TSRFilesystemURL::parseStrict(nativeText))
        entry["nativeURL"] = transformed(*native).absoluteString();
    return entry;
}

Json TSRAssetLibraryFilesystem::makeEntryForLocalURL(const TSRFilesystemURL& url) {
    // An asset is always entered as a file, and a URL without a full path gives an entry with an
    // empty one.
    return makeEntryForPath(url.fullPath().value_or(""), false);
}

TSRPluginResult TSRAssetLibraryFilesystem::entryForLocalURI(const TSRFilesystemURL& url) {
    // The library is not asked, so OK does not show that the asset exists; a read or a metadata
    // request finds that out.
    return TSRPluginResult::resultWithStatusMessageAsDictionary(TSRCommandStatus_OK, makeEntryForLocalURL(url));
}

TSRPluginResult TSRAssetLibraryFilesystem::getFileForURL(const TSRFilesystemURL&, const std::optional<std::string>&,
                                                         const Json&) {
    return malformed("getFile not supported for assets-library URLs.");
}

TSRPluginResult TSRAssetLibraryFilesystem::getParentForURL(const TSRFilesystemURL&) {
    return ioError(FileErrorNotReadable);
}

TSRPluginResult TSRAssetLibraryFilesystem::setMetadataForURL(const TSRFilesystemURL&, const Json&) {
    // This refusal has a status only, with neither code nor text.
    return TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR);
}

TSRPluginResult TSRAssetLibraryFilesystem::removeFileAtURL(const TSRFilesystemURL&) {
    return ioError(FileErrorInvalidModification);
}

TSRPluginResult TSRAssetLibraryFilesystem::recursiveRemoveFileAtURL(const TSRFilesystemURL&) {
    return malformed("removeRecursively not supported for assets-library URLs.");
}

TSRPluginResult TSRAssetLibraryFilesystem::readEntriesAtURL(const TSRFilesystemURL&) {
    return malformed("readEntries not supported for assets-library URLs.");
}

TSRPluginResult TSRAssetLibraryFilesystem::truncateFileAtURL(const TSRFilesystemURL&, uint64_t) {
    return ioError(FileErrorNoModificationAllowed);
}

TSRPluginResult TSRAssetLibraryFilesystem::writeToFileAtURL(const TSRFilesystemURL&, const uint8_t*, size_t, bool) {
    return ioError(FileErrorNoModificationAllowed);
}

void TSRAssetLibraryFilesystem::copyFileToURL(const TSRFilesystemURL&, const std::string&,
                                              const std::shared_ptr<TSRFileSystem>&, const TSRFilesystemURL&, bool,
                                              ResultCallback callback) {
    // The callback runs before this method returns, unlike a lookup that may answer later, so
    // callers must be ready for both.
    callback(ioError(FileErrorInvalidModification));
}

void TSRAssetLibraryFilesystem::readFileAtURL(const TSRFilesystemURL& url, int64_t start, int64_t end,
                                              ReadCallback callback) {
    // The lambda captures values and not this object or the URL, so it does not depend on either
    // when the library answers.
    platform::PhotoLibrary::current()->assetForURL(
        assetLibraryURLForLocalURL(url),
        [start, end, callback = std::move(callback)](std::optional<platform::PhotoAsset> asset,
                                                     std::optional<std::string> error) {
            if (error) {
                TSRLog("Error: %s", error->c_str());
                // Whatever the library's error was, the reader gets the security code; the error's
                // text goes to the log alone.
                callback(std::nullopt, std::nullopt, FileErrorSecurity);
                return;
            }
            if (!asset) {
                callback(std::nullopt, std::nullopt, FileErrorNotFound);
                return;
            }
            const uint64_t offset = start > 0 ? static_cast<uint64_t>(start) : 0;
            // An end that is not past the start means no limit. With 100 bytes, start 40 and end
            // 0, size is 100 and held is min(100, 60) = 60.
            const uint64_t size = start < end ? static_cast<uint64_t>(end - start) : asset->size;
            // The comparison comes before the subtraction because these are unsigned: an offset
            // past the end would otherwise wrap to a huge count.
            const uint64_t held = offset < asset->size ? std::min(size, asset->size - offset) : 0;
            // An asset larger than memory cannot be read, and is not even tried.
            std::optional<std::vector<uint8_t>> bytes;
            if (platform::fitsInMemory(held)) {
                // The memory check is an estimate made beforehand, so the allocation can still
                // fail. Catching that leaves bytes empty, and the reader gets an error instead of
                // an exception passing through the library's callback.
                try {
                    bytes = asset->bytes(offset, size);
                } catch (const std::bad_alloc&) {
                }
            }
            if (!bytes) {
                // The asset was found, so its MIME type is passed on even though its bytes are
                // not.
                callback(std::nullopt, asset->mimeType, FileErrorNotReadable);
                return;
            }
            // Code 0 marks success; the failures above pass a file error code and no bytes.
            callback(std::move(bytes), asset->mimeType, 0);
        });
}

void TSRAssetLibraryFilesystem::getFileMetadataForURL(const TSRFilesystemURL& url, ResultCallback callback) {
    // Copied now because the lambda needs the path after the URL reference may have ended.
    const std::string fullPath = url.fullPath().value_or("");
    platform::PhotoLibrary::current()->assetForURL(
        assetLibraryURLForLocalURL(url),
        [fullPath, callback = std::move(callback)](std::optional<platform::PhotoAsset> asset,
                                                   std::optional<std::string> error) {
            if (error) {
                // Here the library's own error text reaches the page, where a read gives a code.
                callback(TSRPluginResult::resultWithStatusMessageAsString(TSRCommandStatus_IO_EXCEPTION, *error));
                return;
            }
            if (!asset) {
                callback(ioError(FileErrorNotFound));
                return;
            }
            Json metadata = Json::object();
            metadata["size"] = asset->size;
            metadata["fullPath"] = fullPath;
            metadata["name"] = asset->fileName;
            // The type is derived from the file name, while readFileAtURL passes the asset's own
            // MIME type.
            auto type = getMimeTypeFromPath(asset->fileName);
            // An unknown type is stored as null, so the key is present either way.
            metadata["type"] = type ? Json(*type) : Json();
            // The asset's creation date serves as its modification date.
            metadata["lastModifiedDate"] = asset->creationDate;
            callback(TSRPluginResult::resultWithStatusMessageAsDictionary(TSRCommandStatus_OK, std::move(metadata)));
        });
}

// A URL in the library's own scheme gives its path, others their full path. The library is not
// consulted, so a result does not mean that a file is there.
std::optional<std::string> TSRAssetLibraryFilesystem::filesystemPathForURL(const TSRFilesystemURL& url) {
    std::string path;
    if (url.url() && url.url()->scheme() == kTSRAssetsLibraryScheme) {
        path = url.url()->path();
    } else if (url.fullPath()) {
        path = *url.fullPath();
    } else {
        return std::nullopt;
    }
    // One trailing slash is dropped, so "/a/" becomes "/a" and "/" becomes an empty path rather
    // than nullopt.
    if (!path.empty() && path.back() == '/') path.pop_back();
    return path;
}
