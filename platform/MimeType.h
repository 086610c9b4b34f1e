// The type database: content and MIME types of files by their name's extension (GIO's
// shared-mime-info).
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The extension of a file name or path's last component, without the dot; empty when it has none
// (a hidden file such as ".profile" has none).
std::string fileNameExtension(std::string_view name);

// The content type the database gives the extension, or nullopt when it knows none.
std::optional<std::string> contentTypeForExtension(std::string_view extension);
// The preferred MIME type of the extension, or nullopt when the database knows none.
std::optional<std::string> mimeTypeForExtension(std::string_view extension);

// The same for a file name (or path), by its extension only: a name without one has no type.
std::optional<std::string> contentTypeForFileName(std::string_view name);
std::optional<std::string> mimeTypeForFileName(std::string_view name);

}  // namespace platform
