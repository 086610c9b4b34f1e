// The type database: content and MIME types of files guessed from their names (GIO's shared-mime-info).
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The content type the database gives the file name (or path), or nullopt when it knows none.
std::optional<std::string> contentTypeForFileName(std::string_view name);
// The preferred MIME type of the file name (or path), or nullopt when the database knows none.
std::optional<std::string> mimeTypeForFileName(std::string_view name);

}  // namespace platform
