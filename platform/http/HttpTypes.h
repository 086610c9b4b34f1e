// Requests, responses and errors of the platform's HTTP client, and the URL-loading error codes.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Json.h"

namespace platform::http {

class RequestBody;

// Header fields in the order they were set or received; names compare without case.
using HeaderList = std::vector<std::pair<std::string, std::string>>;
std::optional<std::string> headerValue(const HeaderList& headers, std::string_view name);
// Replaces every field of that name (any case) with one, or adds it.
void setHeader(HeaderList& headers, const std::string& name, const std::string& value);
void removeHeader(HeaderList& headers, std::string_view name);

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HeaderList headers;
    // Seconds without progress (connecting, sending or receiving) before the request times out.
    double timeout = 60;
    std::shared_ptr<const RequestBody> body;
};

struct HttpResponse {
    std::string url;  // absolute, after redirects
    int statusCode = 0;
    HeaderList headers;
    std::optional<std::string> header(std::string_view name) const { return headerValue(headers, name); }
    // The charset parameter of Content-Type, as declared.
    std::optional<std::string> textEncodingName() const;
};

// The URL-loading error codes.
enum UrlErrorCode : int {
    kUrlErrorUnknown = -1,
    kUrlErrorCancelled = -999,
    kUrlErrorBadURL = -1000,
    kUrlErrorTimedOut = -1001,
    kUrlErrorUnsupportedURL = -1002,
    kUrlErrorCannotFindHost = -1003,
    kUrlErrorCannotConnectToHost = -1004,
    kUrlErrorNetworkConnectionLost = -1005,
    kUrlErrorHTTPTooManyRedirects = -1007,
    kUrlErrorNotConnectedToInternet = -1009,
    kUrlErrorBadServerResponse = -1011,
    kUrlErrorFileDoesNotExist = -1100,
    kUrlErrorNoPermissionsToReadFile = -1102,
    kUrlErrorSecureConnectionFailed = -1200,
    kUrlErrorServerCertificateHasBadDate = -1201,
    kUrlErrorServerCertificateUntrusted = -1202,
    kUrlErrorServerCertificateHasUnknownRoot = -1203,
    kUrlErrorServerCertificateNotYetValid = -1204,
    kUrlErrorClientCertificateRejected = -1205,
    kUrlErrorClientCertificateRequired = -1206,
    kUrlErrorCannotWriteToFile = -3003,
};

// A failed request: a transport error (no response), or a response that the decoder refused
// (the response, and the decoded body when there was one).
struct HttpError {
    int code = kUrlErrorUnknown;
    std::string description;
    std::optional<HttpResponse> response;
    Json body;  // decoded body of a refused response; null when none
    bool cancelled() const { return code == kUrlErrorCancelled; }
};

// Raised while a request is being built (a URL that does not parse, parameters that cannot be
// encoded); carries what the caller reports as the error's details.
struct RequestError : std::runtime_error {
    RequestError(const std::string& what, Json info = nullptr) : std::runtime_error(what), userInfo(std::move(info)) {}
    Json userInfo;
};

}  // namespace platform::http
