// Builds a multipart/form-data body part by part; file parts are streamed from disk when sent.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "platform/http/RequestBody.h"

namespace platform::http {

class MultipartFormData {
public:
    // A new random boundary "Boundary+XXXXXXXXYYYYYYYY".
    MultipartFormData();
    explicit MultipartFormData(std::string boundary) : boundary_(std::move(boundary)) {}

    const std::string& boundary() const { return boundary_; }
    bool empty() const { return parts_ == 0; }

    void appendPartWithFormData(std::string data, const std::string& name);
    void appendPartWithFileData(std::string data, const std::string& name, const std::string& fileName,
                                const std::string& mimeType);
    // A file part for a "file" URL, named after its last path component, typed from its extension.
    // False, with the reason in *error, when the URL is not a file URL or the file cannot be reached.
    bool appendPartWithFileURL(const std::string& fileURL, const std::string& name, std::string* error);
    bool appendPartWithFile(const std::string& path, const std::string& name, const std::string& fileName,
                            const std::string& mimeType, std::string* error);

    // The body with its closing boundary; the builder is used up.
    std::shared_ptr<StreamedBody> finish();

private:
    void beginPart(const std::string& headers);
    std::string boundary_;
    StreamedBody body_;
    int parts_ = 0;
};

// A form-data name or file name as it goes between the quotes of Content-Disposition: '"', CR and LF
// are percent-escaped the way browsers do, so a name cannot end the header or start another part.
std::string escapeFormDataName(std::string_view name);

}  // namespace platform::http
