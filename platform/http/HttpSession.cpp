/*
 * Turns a session's settings and a caller's two callbacks into tasks on an HTTP client. dataTask
 * and multipartTask only build the request; both go through taskWithRequest, which copies the
 * hooks and the decoder into the task's options and starts it. The session keeps weak references
 * to its tasks, so it can cancel them when it ends without keeping them alive.
 */
#include "platform/http/HttpSession.h"

#include <algorithm>

namespace platform::http {

std::shared_ptr<HttpSession> HttpSession::create(std::shared_ptr<HttpClient> client) {
    return std::make_shared<HttpSession>(std::move(client));
}

HttpSession::HttpSession(std::shared_ptr<HttpClient> client) : client_(std::move(client)) {}

std::shared_ptr<HttpTask> HttpSession::dataTask(const std::string& method, const std::string& url,
                                                const Json* parameters, Success success, Failure failure,
                                                TransferOptions options) {
    return taskWithRequest(requestSerializer->requestWithMethod(method, url, parameters), std::move(success),
                           std::move(failure), std::move(options));
}

std::shared_ptr<HttpTask> HttpSession::multipartTask(const std::string& method, const std::string& url,
                                                     const std::function<void(MultipartFormData&)>& build,
                                                     Success success, Failure failure, TransferOptions options) {
    return taskWithRequest(requestSerializer->multipartFormRequest(method, url, build), std::move(success),
                           std::move(failure), std::move(options));
}

std::shared_ptr<HttpTask> HttpSession::taskWithRequest(HttpRequest request, Success success, Failure failure,
                                                       TransferOptions options) {
    // After invalidateAndCancel the caller gets this exception directly, and neither callback
    // runs.
    if (invalidated_) throw RequestError("the session was ended", nullptr);
    TaskOptions task;
    task.challenge = challengeHook;
    task.redirect = redirectHook;
    task.progress = std::move(options.progress);
    task.sink = std::move(options.sink);
    task.receiveBufferSize = options.receiveBufferSize;
    task.connectionGroup = connectionGroup;
    // The shared pointer is captured by value because decoding runs later, on the network thread;
    // replacing responseSerializer afterwards affects only new tasks.
    task.decode = [decoder = responseSerializer](const HttpResponse& response, std::string&& body) {
        return decoder->decode(response, std::move(body));
    };
    task.completion = [success = std::move(success), failure = std::move(failure)](
                          const std::shared_ptr<HttpTask>& t, TaskOutcome&& outcome) {
        // An error wins even when a response came with it, so at most one callback runs; an empty
        // one is skipped.
        if (outcome.error) {
            if (failure) failure(t, *outcome.error);
        } else if (success) {
            success(t, outcome.response.value_or(HttpResponse{}), std::move(outcome.object));
        }
    };
    auto started = client_->start(std::move(request), std::move(task));
    // Expired entries are dropped on each start, so the list does not grow with every request ever
    // made.
    tasks_.erase(std::remove_if(tasks_.begin(), tasks_.end(), [](const auto& w) { return w.expired(); }), tasks_.end());
    tasks_.push_back(started);
    return started;
}

void HttpSession::invalidateAndCancel() {
    // Set before the loop, so that a task requested during cancelling is refused and cannot grow
    // tasks_ while it is being walked.
    invalidated_ = true;
    for (auto& weak : tasks_)
        if (auto task = weak.lock()) task->cancel();
    tasks_.clear();
}

}  // namespace platform::http
