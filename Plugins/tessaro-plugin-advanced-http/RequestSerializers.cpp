/*
 * Encodes the page's data as a request body, either as text or as raw bytes. For methods that
 * carry parameters in the URL both encoders hand over to the base RequestEncoder; otherwise they
 * add the headers first and then set the body.
 */
#include "RequestSerializers.h"

#include "platform/http/RequestBody.h"

using namespace platform::http;

namespace {
// Compares in upper case, so "get" and "GET" are treated alike.
bool inURL(const std::string& method) {
    std::string m = method;
    for (auto& c : m) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return m == "GET" || m == "HEAD" || m == "DELETE";
}

// A Content-Type already among the headers wins, which is why encode calls addHeaders before this.
void setBody(HttpRequest& request, std::string bytes, const char* contentType) {
    if (!headerValue(request.headers, "Content-Type")) request.headers.emplace_back("Content-Type", contentType);
    request.body = std::make_shared<MemoryBody>(std::move(bytes));
}
}  // namespace

// Null parameters give a request without a body; anything but an object with a string under "text"
// throws RequestError.
void TextRequestSerializer::encode(HttpRequest& request, const Json* parameters) const {
    if (inURL(request.method)) return RequestEncoder::encode(request, parameters);
    addHeaders(request);
    if (!parameters || parameters->is_null()) return;
    const Json* text = parameters->is_object() && parameters->contains("text") ? &parameters->at("text") : nullptr;
    if (!text || !text->is_string()) throw RequestError("data for \"utf8\" needs a string under \"text\"", nullptr);
    setBody(request, text->get<std::string>(), "text/plain; charset=utf-8");
}

void BinaryRequestSerializer::encode(HttpRequest& request, const Json* parameters) const {
    if (inURL(request.method)) return RequestEncoder::encode(request, parameters);
    addHeaders(request);
    if (!parameters || parameters->is_null()) return;
    if (!parameters->is_binary()) throw RequestError("data for \"raw\" needs an ArrayBuffer", nullptr);
    const auto& bytes = parameters->get_binary();
    setBody(request, std::string(bytes.begin(), bytes.end()), "application/octet-stream");
}
