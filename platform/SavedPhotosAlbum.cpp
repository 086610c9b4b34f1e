/*
 * Stores an encoded picture in the photo library by way of a temporary file. The bytes are written
 * to that file, PhotoLibrary adds it under a generated name, the file is removed, and the current
 * device, if there is one, emits the event with the new URL. Each failing step logs its reason and
 * leads to nullopt.
 */
#include "platform/SavedPhotosAlbum.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/GLibPtr.h"
#include "platform/Log.h"
#include "platform/PhotoLibrary.h"

namespace platform {

std::optional<std::string> writeToSavedPhotosAlbum(const std::vector<uint8_t>& encoded, const std::string& extension) {
    GError* raw = nullptr;
    gchar* name = nullptr;
    const std::string pattern = "tsr-album-XXXXXX." + extension;
    const int fd = g_file_open_tmp(pattern.c_str(), &name, &raw);
    GErrorPtr error(raw);
    if (fd < 0) {
        TSRLog("Could not save the picture to the photo album: %s", error ? error->message : "no temporary file");
        return std::nullopt;
    }
    // Only the unique name is needed: the contents are written by path below.
    close(fd);
    const std::string path = takeString(name);
    std::optional<std::string> url;
    // The first error pointer now belongs to `error`, and GLib expects an empty one for the next
    // call.
    raw = nullptr;
    if (g_file_set_contents(path.c_str(), reinterpret_cast<const gchar*>(encoded.data()),
                            static_cast<gssize>(encoded.size()), &raw)) {
        const std::string fileName = "IMG_" + std::to_string(static_cast<long long>(wallMillis())) + "." + extension;
        auto added = PhotoLibrary::current()->addMedia(path, std::nullopt, fileName);
        if (added.url)
            url = added.url;
        else
            TSRLog("Could not save the picture to the photo album: %s", added.error.c_str());
    } else {
        GErrorPtr writeError(raw);
        TSRLog("Could not save the picture to the photo album: %s", writeError ? writeError->message : "write failed");
    }
    // Runs after success and failure alike, and only once addMedia has returned, because that call
    // is given this path.
    g_remove(path.c_str());
    if (url && Device::hasCurrent()) Device::current().emit({{"event", "mediaSaved"}, {"url", *url}});
    return url;
}

}  // namespace platform
