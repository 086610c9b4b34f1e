/*
 * Builds the multipart form around an uploaded file and writes data to a stream. build() settles
 * the boundary first, because the text before and after the file both contain it, then body()
 * joins those two parts around the file's bytes. Call build() before body(), which may empty the
 * source that build() searches.
 */
#include "TSRUploadForm.h"

#include <glib.h>

#include <algorithm>
#include <vector>

#include "platform/Log.h"
#include "platform/http/MultipartFormData.h"

std::optional<std::string> TSRUploadForm::parameterText(const Json& value) {
    if (value.is_null()) return std::nullopt;
    if (value.is_boolean()) return std::string(value.get<bool>() ? "1" : "0");
    if (value.is_number_integer()) return value.dump();
    if (value.is_number_float()) {
        // 3.0 is sent as "3" and 2.5 as "2.5". The range test has to precede the cast, since
        // converting a double that long long cannot hold is undefined.
        double d = value.get<double>();
        // Whole numbers read as integers, others in their shortest form.
        if (d > -1e15 && d < 1e15 && d == static_cast<double>(static_cast<long long>(d)))
            return std::to_string(static_cast<long long>(d));
        return value.dump();
    }
    if (value.is_string()) return value.get<std::string>();
    return std::nullopt;
}

TSRUploadForm TSRUploadForm::build(const Json& parameters, const std::string& fileKey, const std::string& fileName,
                                   const std::string& mimeType, const TSRUploadSource& file,
                                   const std::string& fixedBoundary) {
    std::vector<std::pair<std::string, std::string>> fields;
    if (parameters.is_object()) {
        for (const auto& [key, value] : parameters.items()) {
            if (key == "__cookie") continue;
            if (auto text = parameterText(value)) fields.emplace_back(key, std::move(*text));
        }
    }
    // A reader of the form ends a part at the delimiter, so a value or file holding it would be
    // cut short. Fields are searched first; a match there saves reading the file.
    auto occurs = [&](const std::string& boundary) {
        std::string delimiter = "--" + boundary;
        return std::any_of(fields.begin(), fields.end(),
                           [&](const auto& f) { return f.second.find(delimiter) != std::string::npos; }) ||
               file.holds(delimiter);
    };
    TSRUploadForm form;
    form.boundary = fixedBoundary;
    // A new candidate is tested like the first one, and a file on disk is read again for it.
    while (occurs(form.boundary)) {
        char suffix[40];
        g_snprintf(suffix, sizeof suffix, ".%08x%08x%08x", g_random_int(), g_random_int(), g_random_int());
        // The suffix goes on the fixed boundary, not on the last candidate, so repeated rounds do
        // not lengthen it.
        form.boundary = fixedBoundary + suffix;
    }
    using platform::http::escapeFormDataName;
    for (const auto& [key, value] : fields) {
        form.before += "--" + form.boundary + "\r\n";
        form.before += "Content-Disposition: form-data; name=\"" + escapeFormDataName(key) + "\"\r\n\r\n";
        form.before += value;
        form.before += "\r\n";
    }
    form.before += "--" + form.boundary + "\r\n";
    form.before += "Content-Disposition: form-data; name=\"" + escapeFormDataName(fileKey) + "\"; filename=\"" +
                   escapeFormDataName(fileName) + "\"\r\n";
    form.before += "Content-Type: " + escapeFormDataName(mimeType) + "\r\n";
    // This length counts the file's bytes alone, not the form. The empty line ends the part's
    // headers, so the file must follow directly.
    form.before += "Content-Length: " + std::to_string(file.size) + "\r\n\r\n";
    // The leading line break belongs to the delimiter and not to the file; the final "--" closes
    // the form.
    form.after = "\r\n--" + form.boundary + "--\r\n";
    return form;
}

std::shared_ptr<platform::http::StreamedBody> TSRUploadForm::body(TSRUploadSource& file) const {
    auto body = std::make_shared<platform::http::StreamedBody>();
    body->appendBytes(before);
    // Bytes held in memory leave the source here, so a second body from the same source would lack
    // them.
    file.moveInto(*body);
    body->appendBytes(after);
    return body;
}

long WriteDataToStream(std::string_view data, platform::http::BoundStreamPair::Output& stream) {
    size_t total = 0;
    while (total < data.size()) {
        // A write may take only part of the data: for 10 bytes, a write of 6 leaves total at 6 and
        // the next starts there.
        long n = stream.write(data.data() + total, data.size() - total);
        if (n < 0) {
            TSRLog("WriteStreamError domain: %ld error: %ld", stream.errorDomain(), stream.errorCode());
            return n;
        }
        // The bytes written so far are not reported. Empty data also returns 0, without any write.
        if (n == 0) return 0;
        total += static_cast<size_t>(n);
    }
    return static_cast<long>(total);
}
