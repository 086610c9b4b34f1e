#include "platform/MimeType.h"

#include <gio/gio.h>

#include "platform/GLibPtr.h"

namespace platform {

std::optional<std::string> contentTypeForFileName(std::string_view name) {
    if (name.empty()) return std::nullopt;
    std::string owned(name);
    gboolean uncertain = FALSE;
    GCharPtr type(g_content_type_guess(owned.c_str(), nullptr, 0, &uncertain));
    // "Uncertain" is also reported for text types that data could refine; only the unknown type means none.
    if (!type || g_content_type_is_unknown(type.get())) return std::nullopt;
    return std::string(type.get());
}

std::optional<std::string> mimeTypeForFileName(std::string_view name) {
    auto type = contentTypeForFileName(name);
    if (!type) return std::nullopt;
    GCharPtr mime(g_content_type_get_mime_type(type->c_str()));
    if (!mime) return std::nullopt;
    return std::string(mime.get());
}

}  // namespace platform
