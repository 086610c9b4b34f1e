#include "platform/MimeType.h"

#include <gio/gio.h>

#include "platform/GLibPtr.h"

namespace platform {

std::string fileNameExtension(std::string_view name) {
    while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
    const size_t slash = name.rfind('/');
    std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const size_t dot = last.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return "";
    return std::string(last.substr(dot + 1));
}

std::optional<std::string> contentTypeForExtension(std::string_view extension) {
    if (extension.empty()) return std::nullopt;
    // The database also matches whole names ("README", "Makefile"); a made-up stem leaves only
    // the extension to go by.
    const std::string name = "file." + std::string(extension);
    gboolean uncertain = FALSE;
    GCharPtr type(g_content_type_guess(name.c_str(), nullptr, 0, &uncertain));
    // "Uncertain" is also reported for text types that data could refine; only the unknown type means none.
    if (!type || g_content_type_is_unknown(type.get())) return std::nullopt;
    return std::string(type.get());
}

std::optional<std::string> mimeTypeForExtension(std::string_view extension) {
    auto type = contentTypeForExtension(extension);
    if (!type) return std::nullopt;
    GCharPtr mime(g_content_type_get_mime_type(type->c_str()));
    if (!mime || !*mime.get()) return std::nullopt;
    return std::string(mime.get());
}

std::optional<std::string> contentTypeForFileName(std::string_view name) {
    return contentTypeForExtension(fileNameExtension(name));
}

std::optional<std::string> mimeTypeForFileName(std::string_view name) {
    return mimeTypeForExtension(fileNameExtension(name));
}

}  // namespace platform
