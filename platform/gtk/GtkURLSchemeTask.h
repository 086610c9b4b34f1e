// One request of a registered URL scheme in WebKitGTK, answered through the platform's task calls:
// the response and data are gathered and handed to WebKit when the handler finishes.
#pragma once
#include <webkit/webkit.h>

#include <optional>
#include <string>

#include "platform/GLibPtr.h"
#include "platform/WebView.h"

namespace platform {

class GtkURLSchemeTask : public URLSchemeTask {
public:
    GtkURLSchemeTask(WebKitURISchemeRequest* request, UrlRequest parsed);
    // A task dropped unanswered fails its load instead of leaving it pending for ever.
    ~GtkURLSchemeTask() override;
    GtkURLSchemeTask(const GtkURLSchemeTask&) = delete;
    GtkURLSchemeTask& operator=(const GtkURLSchemeTask&) = delete;

    const UrlRequest& request() const override { return parsed_; }
    void didReceiveResponse(const UrlResponse& response) override;
    void didReceiveData(std::string data) override;
    void didFinish() override;
    void didFailWithError(const std::string& description) override;

    bool isDone() const { return done_; }

private:
    GObjectPtr<WebKitURISchemeRequest> request_;
    UrlRequest parsed_;
    std::optional<UrlResponse> response_;
    std::string body_;
    bool done_ = false;
};

}  // namespace platform
