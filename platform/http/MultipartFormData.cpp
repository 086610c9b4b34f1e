/*
 * Assembles a multipart/form-data body as a run of pieces in body_. The append methods write a
 * delimiter and the part's headers through beginPart, then add the content as one more piece, so
 * parts are sent in call order. In-memory content is held as bytes, while a file is recorded by
 * path and size and read only when the body is sent. finish must be the last call: it adds the
 * closing delimiter and moves the pieces out into a shared body.
 */
#include "platform/http/MultipartFormData.h"

#include <glib.h>

#include <cstdio>
#include <filesystem>

#include "platform/MimeType.h"
#include "platform/Url.h"

namespace platform::http {

std::string escapeFormDataName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        // A name such as a"b goes out as a%22b, while a percent sign already in the name passes
        // through unchanged.
        if (c == '"') out += "%22";
        else if (c == '\r') out += "%0D";
        else if (c == '\n') out += "%0A";
        else out += c;
    }
    return out;
}

MultipartFormData::MultipartFormData() {
    char text[32];
    snprintf(text, sizeof text, "Boundary+%08X%08X", g_random_int(), g_random_int());
    boundary_ = text;
}

void MultipartFormData::beginPart(const std::string& headers) {
    // The line break before a delimiter belongs to the delimiter, not to the content before it:
    // with boundary B the first part starts with "--B" and later ones with "\r\n--B". The headers
    // passed in already end in CRLF, so the CRLF added here forms the blank line that closes the
    // header block.
    std::string head = (parts_ == 0 ? "--" : "\r\n--") + boundary_ + "\r\n" + headers + "\r\n";
    body_.appendBytes(std::move(head));
    ++parts_;
}

void MultipartFormData::appendPartWithFormData(std::string data, const std::string& name) {
    beginPart("Content-Disposition: form-data; name=\"" + escapeFormDataName(name) + "\"\r\n");
    body_.appendBytes(std::move(data));
}

void MultipartFormData::appendPartWithFileData(std::string data, const std::string& name, const std::string& fileName,
                                               const std::string& mimeType) {
    beginPart("Content-Disposition: form-data; name=\"" + escapeFormDataName(name) + "\"; filename=\"" +
              escapeFormDataName(fileName) + "\"\r\nContent-Type: " + mimeType + "\r\n");
    body_.appendBytes(std::move(data));
}

bool MultipartFormData::appendPartWithFileURL(const std::string& fileURL, const std::string& name, std::string* error) {
    auto url = Url::parse(fileURL);
    if (!url || !url->isFileURL()) {
        if (error) *error = "Expected URL to be a file URL";
        return false;
    }
    std::string path = url->path();
    std::string fileName = url->lastPathComponent();
    std::string mimeType = mimeTypeForFileName(fileName).value_or("application/octet-stream");
    return appendPartWithFile(path, name, fileName, mimeType, error);
}

bool MultipartFormData::appendPartWithFile(const std::string& path, const std::string& name,
                                           const std::string& fileName, const std::string& mimeType,
                                           std::string* error) {
    std::error_code ec;
    bool regular = std::filesystem::is_regular_file(path, ec);
    // Checked before beginPart, so an unreachable file leaves the body as it was, without a header
    // block that has no content.
    uint64_t size = regular ? std::filesystem::file_size(path, ec) : 0;
    if (!regular || ec) {
        if (error) *error = "File URL not reachable.";
        return false;
    }
    beginPart("Content-Disposition: form-data; name=\"" + escapeFormDataName(name) + "\"; filename=\"" +
              escapeFormDataName(fileName) + "\"\r\nContent-Type: " + mimeType + "\r\n");
    body_.appendFile(path, size);
    return true;
}

std::shared_ptr<StreamedBody> MultipartFormData::finish() {
    body_.appendBytes("\r\n--" + boundary_ + "--\r\n");
    return std::make_shared<StreamedBody>(std::move(body_));
}

}  // namespace platform::http
