// The multipart form around an uploaded file: the part before the file (parameters, then the
// file's own headers) and the part after it, and the writing of a body into a stream.
#pragma once
#include <string>
#include <string_view>

#include "TSRUploadSource.h"
#include "platform/Json.h"
#include "platform/http/BoundStreamPair.h"

struct TSRUploadForm {
    std::string boundary;
    std::string before;
    std::string after;

    // Parameters in the order given: null values, "__cookie" and values that are neither text,
    // number nor boolean are left out. Keys, the file name and the MIME type have '"', CR and LF
    // escaped so they cannot end their header. The fixed boundary is kept unless a parameter
    // value or the file holds its delimiter; then a random one is taken for this body.
    static TSRUploadForm build(const Json& parameters, const std::string& fileKey, const std::string& fileName,
                               const std::string& mimeType, const TSRUploadSource& file,
                               const std::string& fixedBoundary);
    // The whole body: the part before, the file's bytes (moved out of `file`), the part after.
    std::shared_ptr<platform::http::StreamedBody> body(TSRUploadSource& file) const;
    // A parameter value as it is sent, or nullopt when it is left out.
    static std::optional<std::string> parameterText(const Json& value);
};

// Writes every byte of data: the total written, or the write's result (0 or negative) when one
// wrote nothing; a negative result is logged with the stream's error.
long WriteDataToStream(std::string_view data, platform::http::BoundStreamPair::Output& stream);
