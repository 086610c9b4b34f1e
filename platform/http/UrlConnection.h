// The URL loading service: one connection per request, with a delegate that gets its events
// (response, data in pieces, body bytes sent, finish or failure, authentication challenges) on a
// queue of the caller's choice. Registered URL protocols answer before the network is asked;
// file: URLs are read from disk; http and https go through the platform's HTTP client.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/OperationQueue.h"
#include "platform/UrlProtocol.h"
#include "platform/http/HttpClient.h"
#include "platform/http/HttpTypes.h"

namespace platform::http {

class UrlConnection;

class UrlConnectionDelegate {
public:
    virtual ~UrlConnectionDelegate() = default;
    virtual void didReceiveResponse(UrlConnection& connection, const UrlLoadResponse& response) = 0;
    virtual void didReceiveData(UrlConnection& connection, std::string&& data) = 0;
    virtual void didSendBodyData(UrlConnection& connection, int64_t totalBytesWritten,
                                 int64_t totalBytesExpectedToWrite) = 0;
    virtual void didFinishLoading(UrlConnection& connection) = 0;
    virtual void didFailWithError(UrlConnection& connection, const HttpError& error) = 0;
    // Server trust and client certificates. Asked while the secure connection is made; the
    // handshake waits for the answer.
    virtual ChallengeAnswer willSendRequestForAuthenticationChallenge(UrlConnection& connection,
                                                                    const Challenge& challenge) {
        (void)connection;
        (void)challenge;
        return {};
    }
};

class UrlConnection : public std::enable_shared_from_this<UrlConnection> {
public:
    // Made without starting. The connection holds its delegate until it ends (finish, failure or
    // cancel).
    static std::shared_ptr<UrlConnection> create(HttpRequest request, std::shared_ptr<UrlConnectionDelegate> delegate);
    UrlConnection(HttpRequest request, std::shared_ptr<UrlConnectionDelegate> delegate);
    ~UrlConnection();

    // Where events go; without one they arrive on the main thread. Set before start.
    void setDelegateQueue(std::shared_ptr<OperationQueue> queue) { queue_ = std::move(queue); }
    // curl's receive buffer for this connection (bigger pieces, fewer data events).
    void setReceiveBufferSize(long bytes) { receiveBufferSize_ = bytes; }
    // Connections are kept and reused only within one group: give connections whose trust is
    // decided differently groups of their own.
    void setConnectionGroup(std::string group) { connectionGroup_ = std::move(group); }
    // Any thread.
    void start();
    // No event arrives after this returns (except one being delivered at the moment, on the
    // delegate's queue).
    void cancel();

    const HttpRequest& currentRequest() const { return request_; }
    bool isCancelled() const { return cancelled_.load(); }

    // Delivery from the sources (network thread, protocol threads).
    void deliverResponse(UrlLoadResponse response);
    void deliverData(std::string data);
    void deliverBodySent(int64_t sent, int64_t total);
    void deliverFinish();
    void deliverFailure(HttpError error);

private:
    void startHttp();
    void startProtocol(const UrlProtocolClass& protocolClass, const UrlLoadRequest& request);
    void deliver(std::function<void(UrlConnectionDelegate&, UrlConnection&)> event, bool last = false);
    ChallengeAnswer answerChallenge(const Challenge& challenge);

    HttpRequest request_;
    std::shared_ptr<OperationQueue> queue_;
    long receiveBufferSize_ = 0;
    std::string connectionGroup_ = "url-connection";
    std::mutex mutex_;
    std::shared_ptr<UrlConnectionDelegate> delegate_;
    std::shared_ptr<HttpTask> task_;
    std::shared_ptr<UrlProtocol> protocol_;
    std::atomic<bool> started_{false};
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> ended_{false};
};

// A request's URL-loading form for protocols, and back.
UrlLoadRequest urlLoadRequest(const HttpRequest& request);

}  // namespace platform::http
