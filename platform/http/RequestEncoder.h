// Request encoders of the HTTP client: the form encoder (the default), which every other encoder
// builds on, and the JSON encoder. An encoder carries the header fields and the timeout it puts
// into every request it builds.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "platform/http/HttpTypes.h"
#include "platform/http/MultipartFormData.h"

namespace platform::http {

class RequestEncoder {
public:
    // Starts with the default headers (Accept-Language, User-Agent).
    RequestEncoder();
    virtual ~RequestEncoder() = default;

    // Sets a header of every request built, replacing one of the same name (any case).
    void setValueForHTTPHeaderField(const std::string& value, const std::string& field);
    const HeaderList& HTTPRequestHeaders() const { return headers_; }
    double timeoutInterval() const { return timeout_; }
    void setTimeoutInterval(double seconds) { timeout_ = seconds; }

    // A request for the method and URL text with the parameters encoded (null: none).
    // Throws RequestError when the URL does not parse or the parameters cannot be encoded.
    HttpRequest requestWithMethod(const std::string& method, const std::string& url, const Json* parameters) const;
    // A multipart/form-data request whose parts the builder adds; without parts it stays what
    // the form encoder makes without parameters.
    HttpRequest multipartFormRequest(const std::string& method, const std::string& url,
                                     const std::function<void(MultipartFormData&)>& build) const;

    // Encodes the parameters into the request (headers, URL query or body).
    virtual void encode(HttpRequest& request, const Json* parameters) const;

protected:
    // Adds this encoder's headers the request does not have yet.
    void addHeaders(HttpRequest& request) const;
    // GET, HEAD and DELETE take their parameters in the URL.
    static bool parametersInURL(const std::string& method);

private:
    HeaderList headers_;
    double timeout_ = 60;
};

class JsonRequestEncoder : public RequestEncoder {
public:
    void encode(HttpRequest& request, const Json* parameters) const override;
};

// The query string of a value: dictionary keys sorted, arrays as repeated "field[]", nested
// dictionaries as "field[key]", every field and value percent-escaped.
std::string queryStringFromParameters(const Json& parameters);
// Percent-escapes every byte but letters, digits and "-._~/?".
std::string percentEscapeQueryText(std::string_view text);

}  // namespace platform::http
