// The device's photo library: pictures and videos, each named by an asset URL
// (assets-library://asset/asset.EXT?id=ID&ext=EXT), read only behind the user's "photos" permission.
//
// The library lives in the device's own folder inside the data container,
// <container root>/.device/PhotoLibrary: index.json describes the assets, media/ holds their bytes.
// Tests and the headless runner fill it with addMedia.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct PhotoAsset {
    std::string identifier;
    std::string fileName;
    std::string extension;    // the file name's extension in capitals
    std::string contentType;  // the type database's content type of the file name
    std::string mimeType;     // its preferred MIME type ("application/octet-stream" when it has none)
    uint64_t size = 0;
    double creationDate = 0;  // milliseconds since 1970-01-01 00:00 UTC
    std::string storagePath;  // where the bytes are kept

    std::string url() const;
    // Up to `length` bytes from `offset` (fewer at the end, none after it).
    std::vector<uint8_t> bytes(uint64_t offset, uint64_t length) const;
};

class PhotoLibrary {
public:
    // The library of the current data container.
    static std::shared_ptr<PhotoLibrary> current();
    explicit PhotoLibrary(std::string directory);

    const std::string& directory() const { return directory_; }

    static std::string assetURL(const std::string& identifier, const std::string& extension);

    struct AddResult {
        std::optional<std::string> url;  // set on success
        std::string error;               // set on failure
    };
    // Copies a picture or video into the library. `identifier` defaults to a new UUID, `name` to the
    // file's own name, `created` (ISO 8601) to now. An asset with the same identifier is replaced.
    AddResult addMedia(const std::string& path, const std::optional<std::string>& identifier = std::nullopt,
                       const std::optional<std::string>& name = std::nullopt,
                       const std::optional<std::string>& created = std::nullopt);

    std::vector<PhotoAsset> assets() const;
    std::optional<PhotoAsset> assetWithIdentifier(const std::string& identifier) const;
    // The asset an asset URL names; no permission check.
    std::optional<PhotoAsset> assetForURLNow(const std::string& url) const;

    // Looks an asset URL up on behalf of the app. Answers later, on a worker thread: the asset (or
    // none when no such asset exists), or an error text when the user refused access to the photos.
    using LookupCallback = std::function<void(std::optional<PhotoAsset> asset, std::optional<std::string> error)>;
    void assetForURL(const std::string& url, LookupCallback callback) const;

    static constexpr const char* kDeniedDescription = "The user has denied this application access to the photos.";

private:
    std::string directory_;
};

}  // namespace platform
