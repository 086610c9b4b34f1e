/*
 * Translates between type identifiers, MIME types and file extensions, and decides whether a
 * file's type fits an identifier. Extensions go through their MIME type to an identifier;
 * conformance goes the other way, turning the identifier into a MIME type or wildcard to compare
 * with. The fixed table is consulted first, and GIO's type database settles the subtype relations
 * the table does not hold. The table is constant, so the lookups here share no changing state.
 */
#include "platform/DocumentTypes.h"

#include <gio/gio.h>

#include <array>
#include <utility>

#include "platform/GLibPtr.h"
#include "platform/MimeType.h"

namespace platform {
namespace {
// Identifiers for every document (any MIME type conforms).
constexpr std::array kAnyDocument = {"public.data", "public.item", "public.content"};

// Identifier and MIME type; a MIME type ending in "/*" stands for its whole family. The first
// identifier of a MIME type is the one a MIME type maps to.
constexpr std::array<std::pair<const char*, const char*>, 31> kTable = {{
    {"public.plain-text", "text/plain"},
    {"public.utf8-plain-text", "text/plain"},
    {"public.text", "text/*"},
    {"public.html", "text/html"},
    {"public.xml", "application/xml"},
    {"public.json", "application/json"},
    {"public.comma-separated-values-text", "text/csv"},
    {"public.rtf", "text/rtf"},
    {"public.image", "image/*"},
    {"public.jpeg", "image/jpeg"},
    {"public.png", "image/png"},
    {"com.compuserve.gif", "image/gif"},
    {"public.tiff", "image/tiff"},
    {"public.heic", "image/heic"},
    {"com.microsoft.bmp", "image/bmp"},
    {"public.svg-image", "image/svg+xml"},
    {"public.movie", "video/*"},
    {"public.video", "video/*"},
    {"public.mpeg-4", "video/mp4"},
    {"com.apple.quicktime-movie", "video/quicktime"},
    {"public.audio", "audio/*"},
    {"public.mp3", "audio/mpeg"},
    {"com.adobe.pdf", "application/pdf"},
    {"public.zip-archive", "application/zip"},
    {"com.microsoft.word.doc", "application/msword"},
    {"com.microsoft.excel.xls", "application/vnd.ms-excel"},
    {"com.microsoft.powerpoint.ppt", "application/vnd.ms-powerpoint"},
    {"org.openxmlformats.wordprocessingml.document",
     "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"org.openxmlformats.spreadsheetml.sheet", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"org.openxmlformats.presentationml.presentation",
     "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"public.archive", "application/x-archive"},
}};

bool isAnyDocument(const std::string& identifier) {
    for (const char* any : kAnyDocument)
        if (identifier == any) return true;
    return false;
}
}  // namespace

std::string typeIdentifierForMimeType(const std::string& mimeType) {
    for (const auto& [identifier, mime] : kTable)
        if (mimeType == mime) return identifier;
    return mimeType;
}

std::string typeIdentifierForExtension(const std::string& extension) {
    auto mime = mimeTypeForExtension(extension);
    // "application/octet-stream" says nothing about the content, so it is treated like an unknown
    // extension. "public.data" then conforms to any MIME type.
    if (!mime || *mime == "application/octet-stream") return "public.data";
    return typeIdentifierForMimeType(*mime);
}

std::optional<std::string> mimeTypeForTypeIdentifier(const std::string& identifier) {
    // These identifiers have no table row and no "/", so without this test they would end as
    // nullopt.
    if (isAnyDocument(identifier)) return std::string("*/*");
    for (const auto& [id, mime] : kTable)
        if (identifier == id) return std::string(mime);
    if (identifier.find('/') != std::string::npos) return identifier;
    return std::nullopt;
}

bool mimeTypeConformsTo(const std::string& mimeType, const std::string& identifier) {
    auto wanted = mimeTypeForTypeIdentifier(identifier);
    if (!wanted) return false;
    if (*wanted == "*/*") return true;
    if (wanted->size() > 2 && wanted->compare(wanted->size() - 2, 2, "/*") == 0)
        return mimeType.compare(0, wanted->size() - 1, *wanted, 0, wanted->size() - 1) == 0;
    if (mimeType == *wanted) return true;
    // Subtypes the database knows (text/csv is a kind of text/plain).
    GCharPtr have(g_content_type_from_mime_type(mimeType.c_str()));
    GCharPtr want(g_content_type_from_mime_type(wanted->c_str()));
    // The direction matters: a text/csv file fits "public.plain-text", but a text/plain file does
    // not fit the identifier for CSV. A null from either conversion counts as no match.
    return have && want && g_content_type_is_a(have.get(), want.get());
}

}  // namespace platform
