// A request to load a URL, and the response of a URL-scheme task.
#pragma once
#include <map>
#include <optional>
#include <string>

#include "platform/Url.h"

namespace platform {

struct UrlRequest {
    Url url;
    enum class CachePolicy { UseProtocolCachePolicy, ReloadIgnoringCache } cachePolicy =
        CachePolicy::UseProtocolCachePolicy;
    double timeoutInterval = 60;
    std::optional<Url> mainDocumentURL;
    std::string httpMethod = "GET";

    UrlRequest() = default;
    explicit UrlRequest(Url u, double timeout = 60) : url(std::move(u)), timeoutInterval(timeout) {}
};

struct UrlResponse {
    Url url;
    std::string mimeType;
    long long expectedContentLength = -1;
    // HTTP responses carry a status and header fields; plain responses do not.
    bool isHTTP = false;
    int statusCode = 200;
    std::map<std::string, std::string> headers;
};

}  // namespace platform
