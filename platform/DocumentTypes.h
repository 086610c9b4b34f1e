// Uniform type identifiers of documents and the MIME types they stand for: one small table of
// the common identifiers, and the type database (GIO) for everything else.
#pragma once
#include <optional>
#include <string>

namespace platform {

// The identifier of a MIME type ("application/pdf" -> "com.adobe.pdf"); a type the table does
// not name is its own identifier.
std::string typeIdentifierForMimeType(const std::string& mimeType);
// The identifier of a file name extension, through its MIME type; "public.data" when unknown.
std::string typeIdentifierForExtension(const std::string& extension);
// The MIME type an identifier stands for ("public.image" -> "image/*"); a text with a "/" is
// taken as a MIME type; nullopt for an identifier we do not know.
std::optional<std::string> mimeTypeForTypeIdentifier(const std::string& identifier);
// Whether a file of this MIME type is one of the documents the identifier names.
bool mimeTypeConformsTo(const std::string& mimeType, const std::string& identifier);

}  // namespace platform
