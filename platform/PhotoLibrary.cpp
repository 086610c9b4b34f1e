/*
 * Stores media files in a folder and describes them in its index.json. addMedia() copies a file
 * under a random name and then rewrites the index; lookups read the index afresh each time and
 * turn its records into PhotoAsset values. indexMutex guards the index within the process.
 * assetForURL() asks for permission on a background thread before it looks, while the other
 * lookups ask nothing.
 */
#include "platform/PhotoLibrary.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/AppContainer.h"
#include "platform/Authorization.h"
#include "platform/Dispatch.h"
#include "platform/GLibPtr.h"
#include "platform/Json.h"
#include "platform/MimeType.h"
#include "platform/Url.h"

namespace platform {
namespace {
// One writer at a time for every library of the process.
std::mutex indexMutex;

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

Json readIndex(const std::string& directory) {
    gchar* text = nullptr;
    gsize length = 0;
    // A missing index, or one that is not a JSON array, reads as an empty library.
    if (!g_file_get_contents((directory + "/index.json").c_str(), &text, &length, nullptr)) return Json::array();
    GCharPtr owned(text);
    Json index = Json::parse(std::string_view(text, length), nullptr, false);
    return index.is_array() ? index : Json::array();
}

bool writeIndex(const std::string& directory, const Json& index) {
    std::string text = index.dump(2);
    // GLib writes a temporary file and renames it into place, so a reader finds either the old
    // index or the new one, not half of one.
    return g_file_set_contents((directory + "/index.json").c_str(), text.data(), static_cast<gssize>(text.size()),
                               nullptr);
}

std::optional<PhotoAsset> assetFromRecord(const std::string& directory, const Json& record) {
    if (!record.is_object()) return std::nullopt;
    PhotoAsset asset;
    asset.identifier = record.value("id", "");
    asset.fileName = record.value("name", "");
    asset.extension = record.value("ext", "");
    asset.contentType = record.value("type", "application/octet-stream");
    asset.mimeType = record.value("mime", "application/octet-stream");
    asset.size = record.value("size", uint64_t{0});
    asset.creationDate = record.value("created", 0.0);
    std::string file = record.value("file", "");
    // A record without an identifier or file is skipped, and so is one whose file name holds a
    // slash, which keeps storagePath directly under media/.
    if (asset.identifier.empty() || file.empty() || file.find('/') != std::string::npos) return std::nullopt;
    asset.storagePath = directory + "/media/" + file;
    return asset;
}

// A date-time with its offset, or a date alone (calendar, ordinal or week date), which is taken
// as the start of that day in UTC.
GDateTime* dateTimeFromISO8601(const std::string& text) {
    // "2024-03-05" fails here for want of a time and is tried again as "2024-03-05T00:00:00Z".
    // Text that already has a time part gets no second try. The caller owns the result and must
    // unref it.
    if (GDateTime* parsed = g_date_time_new_from_iso8601(text.c_str(), nullptr)) return parsed;
    if (text.empty() || text.find_first_of("Tt ") != std::string::npos) return nullptr;
    return g_date_time_new_from_iso8601((text + "T00:00:00Z").c_str(), nullptr);
}

// The value of a query parameter of an asset URL, percent-decoded.
std::optional<std::string> queryValue(const std::string& url, const std::string& key) {
    auto parsed = Url::parse(url);
    if (!parsed || !parsed->query()) return std::nullopt;
    const std::string& query = *parsed->query();
    size_t start = 0;
    // For "ext" in "id=A%20B&ext=JPG" the first pair ends at 8, the next starts at 9, and "JPG" is
    // returned. The last pair sets start past the size, which ends the loop.
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        std::string_view pair(query.data() + start, end - start);
        size_t eq = pair.find('=');
        // The first matching key wins. A key without '=' counts as present with an empty value.
        if (pair.substr(0, eq) == key) return percentDecode(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
        start = end + 1;
    }
    return std::nullopt;
}
}  // namespace

std::string PhotoAsset::url() const { return PhotoLibrary::assetURL(identifier, extension); }

std::vector<uint8_t> PhotoAsset::bytes(uint64_t offset, uint64_t length) const {
    std::vector<uint8_t> out;
    std::ifstream in(storagePath, std::ios::binary);
    if (!in || offset >= size) return out;
    // The test above makes offset smaller than size, so the subtraction cannot wrap. With size 10,
    // offset 8 and length 5, the count is min(5, 2) = 2.
    const uint64_t count = std::min<uint64_t>(length, size - offset);
    out.resize(count);
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(count));
    // size comes from the index; should the file be shorter, the result shrinks to what was really
    // read.
    out.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return out;
}

std::shared_ptr<PhotoLibrary> PhotoLibrary::current() {
    return std::make_shared<PhotoLibrary>(AppContainer::root() + "/.device/PhotoLibrary");
}

PhotoLibrary::PhotoLibrary(std::string directory) : directory_(std::move(directory)) {}

std::string PhotoLibrary::assetURL(const std::string& identifier, const std::string& extension) {
    // The identifier is percent-encoded so that it survives as one query value; queryValue()
    // decodes it on lookup.
    return "assets-library://asset/asset." + extension + "?id=" + percentEncode(identifier, UrlCharset::QueryValue) +
           "&ext=" + extension;
}

PhotoLibrary::AddResult PhotoLibrary::addMedia(const std::string& path, const std::optional<std::string>& identifier,
                                               const std::optional<std::string>& name,
                                               const std::optional<std::string>& created) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return {std::nullopt, "No such media file: " + path};
    const std::string fileName = name ? *name : std::filesystem::path(path).filename().string();
    const size_t dot = fileName.rfind('.');
    // Refuses "photo" (no dot), ".jpg" (nothing before it) and "photo." (nothing after it). Only
    // the last dot counts, so "a.b.mov" gives "MOV".
    if (fileName.empty() || fileName.find('/') != std::string::npos || dot == std::string::npos || dot == 0 ||
        dot + 1 == fileName.size())
        return {std::nullopt, "A media file name needs an extension: " + fileName};
    const std::string extension = upper(fileName.substr(dot + 1));

    std::string id;
    if (identifier) {
        id = *identifier;
    } else {
        id = upper(takeString(g_uuid_string_random()));
    }
    if (id.empty()) return {std::nullopt, "An asset identifier must not be empty"};

    double createdMillis = wallMillis();
    if (created) {
        GDateTime* parsed = dateTimeFromISO8601(*created);
        if (!parsed) return {std::nullopt, "Not an ISO 8601 date: " + *created};
        // Whole seconds and the microseconds within the second are joined as milliseconds: 1.5
        // seconds after the epoch gives 1000 + 500 = 1500.
        createdMillis = static_cast<double>(g_date_time_to_unix(parsed)) * 1000.0 +
                        static_cast<double>(g_date_time_get_microsecond(parsed)) / 1000.0;
        g_date_time_unref(parsed);
    }

    // Stored under a name of our own, so an identifier never decides where bytes are written.
    const std::string stored = takeString(g_uuid_string_random()) + "." + extension;
    // Held until the index is written; otherwise two adds could start from the same index and the
    // later write would lose the other's record.
    std::lock_guard lock(indexMutex);
    std::filesystem::create_directories(directory_ + "/media", ec);
    if (ec) return {std::nullopt, "Cannot create the photo library: " + ec.message()};
    std::filesystem::copy_file(path, directory_ + "/media/" + stored, ec);
    if (ec) return {std::nullopt, "Cannot copy the media file: " + ec.message()};
    const uint64_t size = std::filesystem::file_size(directory_ + "/media/" + stored, ec);

    const std::string contentType = contentTypeForFileName(fileName).value_or("application/octet-stream");
    Json record = Json::object();
    record["id"] = id;
    record["name"] = fileName;
    record["ext"] = extension;
    record["type"] = contentType;
    record["mime"] = mimeTypeForFileName(fileName).value_or("application/octet-stream");
    record["size"] = size;
    record["created"] = createdMillis;
    record["file"] = stored;

    Json index = readIndex(directory_);
    // Records with the same identifier are left out and the new one goes last, so a replaced asset
    // moves to the end of assets().
    Json updated = Json::array();
    for (auto& old : index) {
        if (old.is_object() && old.value("id", "") == id) {
            std::filesystem::remove(directory_ + "/media/" + old.value("file", "-"), ec);
            continue;
        }
        updated.push_back(std::move(old));
    }
    updated.push_back(std::move(record));
    if (!writeIndex(directory_, updated)) {
        // Without an index entry nothing would refer to the copied file, so it is taken away
        // again.
        std::filesystem::remove(directory_ + "/media/" + stored, ec);
        return {std::nullopt, "Cannot write the photo library's index"};
    }
    return {assetURL(id, extension), {}};
}

std::vector<PhotoAsset> PhotoLibrary::assets() const {
    std::vector<PhotoAsset> out;
    Json index;
    {
        // The lock covers only the read; the records are then converted from a private copy.
        std::lock_guard lock(indexMutex);
        index = readIndex(directory_);
    }
    for (const auto& record : index)
        if (auto asset = assetFromRecord(directory_, record)) out.push_back(std::move(*asset));
    return out;
}

std::optional<PhotoAsset> PhotoLibrary::assetWithIdentifier(const std::string& identifier) const {
    for (auto& asset : assets())
        if (asset.identifier == identifier) return asset;
    return std::nullopt;
}

std::optional<PhotoAsset> PhotoLibrary::assetForURLNow(const std::string& url) const {
    if (url.rfind("assets-library://", 0) != 0) return std::nullopt;
    auto id = queryValue(url, "id");
    if (!id) return std::nullopt;
    auto asset = assetWithIdentifier(*id);
    auto ext = queryValue(url, "ext");
    // The extension is optional in the URL, but one that is given must match. It is compared in
    // capitals, as addMedia() stores it, so "ext=jpg" finds a "JPG" asset.
    if (asset && ext && upper(*ext) != asset->extension) return std::nullopt;
    return asset;
}

void PhotoLibrary::assetForURL(const std::string& url, LookupCallback callback) const {
    // The worker gets its own copy of the library, so this object may be gone by the time the
    // lookup runs.
    auto self = *this;
    dispatchBackground([self, url, callback = std::move(callback)] {
        if (Authorization::request("photos") == AuthorizationStatus::Denied) {
            callback(std::nullopt, std::string(kDeniedDescription));
            return;
        }
        // An unknown asset is not an error: both arguments are then empty, whereas a refusal
        // carries the error text.
        callback(self.assetForURLNow(url), std::nullopt);
    });
}

}  // namespace platform
