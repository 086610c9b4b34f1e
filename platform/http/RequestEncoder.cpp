/*
 * Builds requests by adding the encoder's headers and placing the parameters in the URL or the
 * body. requestWithMethod checks the URL, fills in the basics and calls the virtual encode, which
 * is where the form and JSON encoders differ. Parameters are flattened into field and value pairs,
 * escaped and joined into a query string. Multipart requests start from the same path without
 * parameters, then replace the body and its headers with those of the built form.
 */
#include "platform/http/RequestEncoder.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/http/DefaultHeaders.h"
#include "platform/http/HttpClient.h"
#include "platform/http/RequestBody.h"

namespace platform::http {
namespace {

bool allowedInQuery(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/' || c == '?';
}

std::string textForm(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    // Booleans become 1 and 0 here; dump would write true and false.
    if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
    if (value.is_binary()) return std::string(value.get_binary().begin(), value.get_binary().end());
    return value.dump();  // numbers in their shortest form
}

// Flattens depth first: {"b":[1,2],"a":{"x":3}} gives a[x]=3, b[]=1, b[]=2. Empty objects and
// arrays add no pair. The pairs point into the given value, which must stay alive and unchanged
// while they are used.
void collectPairs(const std::string& field, const Json& value, std::vector<std::pair<std::string, const Json*>>& out) {
    if (value.is_object()) {
        std::vector<std::string> keys;
        for (const auto& [key, v] : value.items()) keys.push_back(key);
        // Sorting makes the output independent of the order in which the object yields its keys;
        // array elements keep theirs.
        std::sort(keys.begin(), keys.end());
        for (const auto& key : keys) collectPairs(field.empty() ? key : field + "[" + key + "]", value.at(key), out);
    } else if (value.is_array()) {
        for (const auto& element : value) collectPairs(field + "[]", element, out);
    } else {
        out.emplace_back(field, &value);
    }
}

std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::string percentEscapeQueryText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Works on unsigned bytes, so a UTF-8 character is escaped byte by byte: the bytes C3 A9
    // become %C3%A9. A negative char would be widened and print more than two digits.
    for (unsigned char c : text) {
        if (allowedInQuery(c)) {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string queryStringFromParameters(const Json& parameters) {
    std::vector<std::pair<std::string, const Json*>> pairs;
    collectPairs("", parameters, pairs);
    std::string out;
    for (const auto& [field, value] : pairs) {
        if (!out.empty()) out += '&';
        out += percentEscapeQueryText(field);
        // A null value is written as the bare field name without "=", unlike an empty string,
        // which gives "field=".
        if (!value->is_null()) out += "=" + percentEscapeQueryText(textForm(*value));
    }
    return out;
}

RequestEncoder::RequestEncoder() : headers_(defaultRequestHeaders()) {}

void RequestEncoder::setValueForHTTPHeaderField(const std::string& value, const std::string& field) {
    setHeader(headers_, field, value);
}

bool RequestEncoder::parametersInURL(const std::string& method) {
    std::string m = upper(method);
    return m == "GET" || m == "HEAD" || m == "DELETE";
}

void RequestEncoder::addHeaders(HttpRequest& request) const {
    // A header already on the request wins over the encoder's value.
    for (const auto& [name, value] : headers_)
        if (!headerValue(request.headers, name)) request.headers.emplace_back(name, value);
}

HttpRequest RequestEncoder::requestWithMethod(const std::string& method, const std::string& url,
                                              const Json* parameters) const {
    if (auto problem = HttpClient::checkURL(url)) throw RequestError("bad URL: " + *problem, nullptr);
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.timeout = timeout_;
    // Virtual, so a derived encoder takes over here; method and URL must be set before this, as
    // encode reads the one and may rewrite the other.
    encode(request, parameters);
    return request;
}

void RequestEncoder::encode(HttpRequest& request, const Json* parameters) const {
    addHeaders(request);
    std::string query = parameters ? queryStringFromParameters(*parameters) : std::string();
    if (parametersInURL(request.method)) {
        if (!query.empty()) {
            // The fragment, if any, stays at the end.
            size_t hash = request.url.find('#');
            std::string fragment = hash == std::string::npos ? "" : request.url.substr(hash);
            std::string base = request.url.substr(0, hash);
            // Adding b=2 to "/p?a=1#f" gives "/p?a=1&b=2#f". The search for "?" covers only the
            // part before the fragment, since one inside the fragment starts no query.
            request.url = base + (base.find('?') != std::string::npos ? "&" : "?") + query + fragment;
        }
        return;
    }
    // Tested after addHeaders, so a Content-Type set on the encoder is kept.
    if (!headerValue(request.headers, "Content-Type"))
        request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    // Set even when the query is empty, so a method such as POST always gets a body here, if need
    // be of length 0.
    request.body = std::make_shared<MemoryBody>(std::move(query));
}

HttpRequest RequestEncoder::multipartFormRequest(const std::string& method, const std::string& url,
                                                 const std::function<void(MultipartFormData&)>& build) const {
    std::string m = upper(method);
    // DELETE is let through: its plain parameters go in the URL, but it can carry a multipart
    // body.
    if (m == "GET" || m == "HEAD") throw RequestError("multipart requests need a method with a body", nullptr);
    HttpRequest request = RequestEncoder::requestWithMethod(method, url, nullptr);
    MultipartFormData form;
    if (build) build(form);
    if (form.empty()) return request;
    auto body = form.finish();
    // setHeader replaces any Content-Type that encode has added, because the receiver needs this
    // boundary to split the parts. The boundary is still readable after finish, which moves out
    // only the pieces.
    setHeader(request.headers, "Content-Type", "multipart/form-data; boundary=" + form.boundary());
    setHeader(request.headers, "Content-Length", std::to_string(body->length()));
    request.body = std::move(body);
    return request;
}

void JsonRequestEncoder::encode(HttpRequest& request, const Json* parameters) const {
    // Methods with parameters in the URL use the form encoder's query syntax, so JSON is produced
    // only for bodies.
    if (parametersInURL(request.method)) {
        RequestEncoder::encode(request, parameters);
        return;
    }
    addHeaders(request);
    // Without parameters the request gets neither a body nor a JSON Content-Type, unlike in the
    // form encoder.
    if (!parameters) return;
    std::string text;
    try {
        // dump throws when a string is not valid UTF-8; the catch turns that into the RequestError
        // that callers expect from an encoder.
        text = parameters->dump();
    } catch (const Json::exception& e) {
        throw RequestError(e.what(), Json{{"NSDebugDescription", e.what()}});
    }
    if (!headerValue(request.headers, "Content-Type")) request.headers.emplace_back("Content-Type", "application/json");
    request.body = std::make_shared<MemoryBody>(std::move(text));
}

}  // namespace platform::http
