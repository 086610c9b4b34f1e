// One session of the HTTP client: the request encoder and response decoder it builds and decodes
// with (both replaceable), its redirect and challenge hooks, and the tasks it made. Settings are
// meant to be written before tasks are made and left alone afterwards.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/http/HttpClient.h"
#include "platform/http/RequestEncoder.h"
#include "platform/http/ResponseDecoder.h"

namespace platform::http {

// For transfers: progress, and the body streamed somewhere instead of memory (at namespace scope:
// its member defaults serve as the session's default arguments).
struct SessionTransferOptions {
    ProgressHook progress;
    std::shared_ptr<ResponseSink> sink;
    long receiveBufferSize = 0;  // curl's receive buffer; 0 keeps curl's default
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    static std::shared_ptr<HttpSession> create(std::shared_ptr<HttpClient> client = HttpClient::shared());
    explicit HttpSession(std::shared_ptr<HttpClient> client);

    std::shared_ptr<RequestEncoder> requestSerializer = std::make_shared<RequestEncoder>();
    std::shared_ptr<ResponseDecoder> responseSerializer = std::make_shared<ResponseDecoder>();
    RedirectHook redirectHook;
    ChallengeHook challengeHook;
    // Connections are reused only among sessions of the same group (same trust settings).
    std::string connectionGroup;

    // Main thread. Success gets the response and the decoded body; failure the error (with the
    // response when the server answered).
    using Success = std::function<void(const std::shared_ptr<HttpTask>&, const HttpResponse&, Json&& object)>;
    using Failure = std::function<void(const std::shared_ptr<HttpTask>&, const HttpError&)>;
    using TransferOptions = SessionTransferOptions;

    // Throw RequestError when the request cannot be built.
    std::shared_ptr<HttpTask> dataTask(const std::string& method, const std::string& url, const Json* parameters,
                                       Success success, Failure failure, TransferOptions options = {});
    std::shared_ptr<HttpTask> multipartTask(const std::string& method, const std::string& url,
                                            const std::function<void(MultipartFormData&)>& build, Success success,
                                            Failure failure, TransferOptions options = {});
    std::shared_ptr<HttpTask> taskWithRequest(HttpRequest request, Success success, Failure failure,
                                              TransferOptions options = {});

    // Cancels every task still running; the session makes no more.
    void invalidateAndCancel();

private:
    std::shared_ptr<HttpClient> client_;
    std::vector<std::weak_ptr<HttpTask>> tasks_;
    bool invalidated_ = false;
};

}  // namespace platform::http
