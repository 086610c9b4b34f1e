// The simulated web view: loads go through the navigation delegate's policy, the provisional
// navigation, the scheme handler (when the URL's scheme has one) and finish or fail, one turn of
// the main loop after the load was asked for. Effects are events of its device.
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "platform/WebView.h"

namespace platform {

class SimDevice;
class SimURLSchemeTask;

class SimWebView : public WebView {
public:
    static std::shared_ptr<SimWebView> create(Rect frame, std::shared_ptr<WebViewConfiguration> configuration,
                                              std::weak_ptr<SimDevice> device);
    // Use create(): the scroll view and its content view are put in place there.
    SimWebView(Rect frame, std::shared_ptr<WebViewConfiguration> configuration, std::weak_ptr<SimDevice> device);
    ~SimWebView() override;

    void loadRequest(const UrlRequest& request) override;
    void loadFileURL(const Url& url, const Url& readAccessURL) override;
    void loadHTMLString(const std::string& html, const std::optional<Url>& baseURL) override;
    void evaluateJavaScript(const std::string& script, JavaScriptCompletion completion) override;
    void reload() override;
    std::optional<Url> url() const override { return url_; }
    std::optional<std::string> title() const override { return title_; }

    // Inputs from the page and the system.
    // The page starts a navigation (a link, a form, script); the policy decides.
    void startNavigation(const NavigationAction& action);
    // The web view asks the scheme's handler for the URL; nullopt when it was handed over.
    std::optional<std::string> runSchemeRequest(const Url& url);
    void failLoad(const std::string& errorDescription);
    void terminateWebContent();
    // The page asks for a new window: the UI delegate may give a child web view, which then loads.
    std::shared_ptr<WebView> openWindow(const NavigationAction& action);

    bool isLoading() const { return loading_; }
    // The read-access folder of the last file load.
    const std::optional<Url>& readAccessURL() const { return readAccessURL_; }
    // The last load's content (HTML text, file or scheme body), when it had one.
    const std::optional<std::string>& content() const { return content_; }
    bool isChildWindow() const { return childWindow_; }
    void setChildWindow(bool child) { childWindow_ = child; }
    // The page in this child window asked to close it.
    bool closeRequested() const { return closeRequested_; }
    void setCloseRequested() { closeRequested_ = true; }

private:
    void emit(Json event);
    void begin(NavigationAction action, bool askPolicy, std::optional<std::string> html);
    void commit(const NavigationAction& action, unsigned generation, std::optional<std::string> html);
    void finish(unsigned generation, std::optional<std::string> content);
    void fail(unsigned generation, const std::string& errorDescription);
    std::shared_ptr<URLSchemeHandler> handlerForScheme(const std::string& scheme) const;
    void stopPendingTask();

    std::weak_ptr<SimDevice> device_;
    std::optional<Url> url_;
    std::optional<std::string> title_;
    std::optional<std::string> content_;
    std::optional<Url> readAccessURL_;
    std::optional<Url> previousUrl_;
    std::optional<std::string> previousTitle_;
    std::optional<std::string> lastHtml_;
    bool loading_ = false;
    bool childWindow_ = false;
    bool closeRequested_ = false;
    unsigned generation_ = 0;
    // A scheme task of the navigation in progress, stopped when another navigation replaces it.
    std::shared_ptr<SimURLSchemeTask> pendingTask_;
    std::shared_ptr<URLSchemeHandler> pendingHandler_;
};

}  // namespace platform
