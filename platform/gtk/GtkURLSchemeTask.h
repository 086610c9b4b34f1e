// One request of a registered URL scheme in WebKitGTK, answered through the platform's task calls:
// the response and data are gathered and handed to WebKit when the handler finishes. The data are
// never copied: WebKit reads them from the very buffers (a mapped file, say) the handler gave.
// Calls made on another thread are carried over to the main thread, where WebKit must be used.
#pragma once
#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/GLibPtr.h"
#include "platform/WebView.h"

namespace platform {

class GtkURLSchemeTask : public URLSchemeTask, public std::enable_shared_from_this<GtkURLSchemeTask> {
public:
    GtkURLSchemeTask(WebKitURISchemeRequest* request, UrlRequest parsed);
    // A task dropped unanswered fails its load instead of leaving it pending for ever.
    ~GtkURLSchemeTask() override;
    GtkURLSchemeTask(const GtkURLSchemeTask&) = delete;
    GtkURLSchemeTask& operator=(const GtkURLSchemeTask&) = delete;

    const UrlRequest& request() const override { return parsed_; }
    void didReceiveResponse(const UrlResponse& response) override;
    void didReceiveData(std::string data) override;
    void didReceiveBytes(GBytes* bytes) override;
    void didFinish() override;
    void didFailWithError(const std::string& description) override;

private:
    // True when the call must be repeated on the main thread (it has been scheduled there).
    bool movedToMainThread(std::function<void(GtkURLSchemeTask&)> call);

    GObjectPtr<WebKitURISchemeRequest> request_;
    UrlRequest parsed_;
    std::optional<UrlResponse> response_;
    std::vector<GBytesPtr> body_;
    bool done_ = false;
};

}  // namespace platform
