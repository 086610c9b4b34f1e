// The platform's HTTP client: libcurl's multi interface on one network thread, shared by every
// session. Transfers run and their bodies are read and written on that thread; completions,
// redirect decisions and progress are posted to the main queue. Server trust and client
// certificates are decided by a per-request challenge hook during the handshake. Connections are
// reused across requests of the same connection group only, so trust settings never mix.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/http/HttpTypes.h"

namespace platform::http {

class ServerTrust;
struct ClientCredential;

enum class ChallengeKind { ServerTrust, ClientCertificate };
struct Challenge {
    ChallengeKind kind = ChallengeKind::ServerTrust;
    std::string host;
    const ServerTrust* serverTrust = nullptr;  // set for a server-trust challenge
};
enum class ChallengeDisposition { UseCredential, PerformDefaultHandling, RejectProtectionSpace };
struct ChallengeAnswer {
    ChallengeDisposition disposition = ChallengeDisposition::PerformDefaultHandling;
    // For a client-certificate challenge answered with UseCredential.
    std::shared_ptr<const ClientCredential> credential;
};
// Asked on the network thread while the connection is being made. Default handling evaluates
// server trust against the device's anchors for the host and presents no client certificate.
using ChallengeHook = std::function<ChallengeAnswer(const Challenge&)>;

// Asked on the main thread for each redirect: the request to go on with, or nullopt to end the
// task with the redirect response itself.
using RedirectHook = std::function<std::optional<HttpRequest>(const HttpResponse& redirect, const HttpRequest& proposed)>;

struct Progress {
    int64_t bytesSent = 0;
    int64_t totalBytesExpectedToSend = -1;
    int64_t bytesReceived = 0;
    int64_t totalBytesExpectedToReceive = -1;
};
// Posted to the main thread while the transfer runs (at most every 100 ms).
using ProgressHook = std::function<void(const Progress&)>;

// Where a response body goes instead of memory; called on the network thread. A redirect's own
// body never reaches it.
class ResponseSink {
public:
    virtual ~ResponseSink() = default;
    // False stops the transfer with an error.
    virtual bool write(const char* data, size_t size) = 0;
};

// What a task ended with: a response (and the decoded body as `object`), or an error.
struct TaskOutcome {
    std::optional<HttpResponse> response;
    std::optional<HttpError> error;
    Json object;
};

class HttpTask;
// Runs on the network thread when the server answered: turns the response and its body (empty
// when a sink took it) into the outcome. Without one, the body is handed over as text.
using DecodeStep = std::function<TaskOutcome(const HttpResponse& response, std::string&& body)>;
// Runs on the main thread once per task.
using Completion = std::function<void(const std::shared_ptr<HttpTask>& task, TaskOutcome&& outcome)>;

struct TaskOptions {
    ChallengeHook challenge;
    RedirectHook redirect;  // null: redirects are followed
    ProgressHook progress;
    std::shared_ptr<ResponseSink> sink;
    DecodeStep decode;
    Completion completion;
    std::string connectionGroup;
    // Network thread, for connections that deliver events as they happen: the final response's
    // head (after redirects and interim answers), and the request body bytes sent so far with the
    // total, as that count grows: when 256 KB more went or 20 ms passed since the last report, and
    // when all was sent.
    std::function<void(const HttpResponse&)> response;
    std::function<void(int64_t sent, int64_t total)> bodySent;
    // curl's receive buffer (bytes); 0 keeps curl's default. Larger pieces mean fewer events.
    long receiveBufferSize = 0;
    // Ask for compressed answers and hand bodies on decoded (Accept-Encoding of every coding curl has).
    bool decodeContent = false;
};

class HttpClient;

// One request in flight. Cancelling ends it with the error -999 (cancelled).
class HttpTask : public std::enable_shared_from_this<HttpTask> {
public:
    uint64_t taskIdentifier() const { return identifier_; }
    const HttpRequest& originalRequest() const { return original_; }
    void cancel();
    bool isFinished() const { return finished_.load(); }

    struct Transfer;  // network-thread state
    HttpTask(uint64_t identifier, HttpRequest request, TaskOptions options, std::weak_ptr<HttpClient> client);
    ~HttpTask();

private:
    friend class HttpClient;
    const uint64_t identifier_;
    const HttpRequest original_;
    TaskOptions options_;
    std::weak_ptr<HttpClient> client_;
    std::unique_ptr<Transfer> transfer_;
    std::atomic<bool> cancelRequested_{false};
    std::atomic<bool> finished_{false};
};

class HttpClient : public std::enable_shared_from_this<HttpClient> {
public:
    // The process's client (its network thread starts on first use).
    static std::shared_ptr<HttpClient> shared();
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Starts the request at once. Throws RequestError when its URL does not parse.
    std::shared_ptr<HttpTask> start(HttpRequest request, TaskOptions options);

    // Validates a URL text the way start() does; the parse error's text, or nullopt.
    static std::optional<std::string> checkURL(const std::string& url);

private:
    friend class HttpTask;
    struct Engine;
    void cancel(const std::shared_ptr<HttpTask>& task);
    std::unique_ptr<Engine> engine_;
    std::atomic<uint64_t> nextIdentifier_{1};
};

}  // namespace platform::http
