// URL protocols: classes an app registers with the URL loading service to answer requests of
// schemes of its own before the network is asked. The newest registration is asked first.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

using UrlHeaderFields = std::vector<std::pair<std::string, std::string>>;

struct UrlLoadRequest {
    std::string method = "GET";
    std::string url;
    UrlHeaderFields headers;
};

struct UrlLoadResponse {
    std::string url;
    bool isHTTP = true;  // false: a file or other non-HTTP answer
    int statusCode = 200;
    std::string httpVersion = "HTTP/1.1";
    UrlHeaderFields headers;
    int64_t expectedContentLength = -1;
};

// What a protocol tells the loading service; any thread, in this order: one response, data in
// pieces, then finish or failure.
class UrlProtocolClient {
public:
    virtual ~UrlProtocolClient() = default;
    virtual void didReceiveResponse(const UrlLoadResponse& response, bool cacheStorageAllowed) = 0;
    virtual void didLoadData(std::string data) = 0;
    virtual void didFinishLoading() = 0;
    virtual void didFailWithError(int code, const std::string& description) = 0;
};

class UrlProtocol : public std::enable_shared_from_this<UrlProtocol> {
public:
    UrlProtocol(UrlLoadRequest request, std::shared_ptr<UrlProtocolClient> client)
        : request_(std::move(request)), client_(std::move(client)) {}
    virtual ~UrlProtocol() = default;
    virtual void startLoading() = 0;
    virtual void stopLoading() = 0;
    const UrlLoadRequest& request() const { return request_; }
    const std::shared_ptr<UrlProtocolClient>& client() const { return client_; }

private:
    UrlLoadRequest request_;
    std::shared_ptr<UrlProtocolClient> client_;
};

// The class side of a protocol.
struct UrlProtocolClass {
    std::string name;
    std::function<bool(const UrlLoadRequest&)> canInitWithRequest;
    std::function<UrlLoadRequest(const UrlLoadRequest&)> canonicalRequestForRequest;
    std::function<bool(const UrlLoadRequest&, const UrlLoadRequest&)> requestIsCacheEquivalent;
    std::function<std::shared_ptr<UrlProtocol>(UrlLoadRequest, std::shared_ptr<UrlProtocolClient>)> create;
};

class UrlProtocolRegistry {
public:
    // Registering a class of a name already registered replaces it (and makes it the newest).
    static void registerClass(UrlProtocolClass protocolClass);
    static void unregisterClass(const std::string& name);
    // The newest registered class that takes the request; any thread.
    static std::optional<UrlProtocolClass> classForRequest(const UrlLoadRequest& request);
};

}  // namespace platform
