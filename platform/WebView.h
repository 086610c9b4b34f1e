// The web view and everything the shell configures on it: configuration, content controller
// (script messages, user scripts), URL-scheme handlers, navigation and UI delegates.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glib.h>

#include "platform/Json.h"
#include "platform/UrlRequest.h"
#include "platform/View.h"

namespace platform {

class WebView;

struct ScriptMessage {
    std::string name;
    Json body;
};

class ScriptMessageHandler {
public:
    virtual ~ScriptMessageHandler() = default;
    virtual void didReceiveScriptMessage(const ScriptMessage& message) = 0;
};

struct UserScript {
    std::string source;
    enum class InjectionTime { AtDocumentStart, AtDocumentEnd } injectionTime = InjectionTime::AtDocumentStart;
    bool forMainFrameOnly = true;
};

class UserContentController;

// Told when handlers or user scripts change, so a backend can apply them to web views already made.
class UserContentObserver {
public:
    virtual ~UserContentObserver() = default;
    virtual void userContentDidChange(UserContentController& controller) = 0;
};

class UserContentController {
public:
    void addScriptMessageHandler(std::shared_ptr<ScriptMessageHandler> handler, const std::string& name) {
        handlers_[name] = std::move(handler);
        notify();
    }
    void removeScriptMessageHandler(const std::string& name) {
        handlers_.erase(name);
        notify();
    }
    void addUserScript(UserScript script) {
        scripts_.push_back(std::move(script));
        notify();
    }
    const std::map<std::string, std::shared_ptr<ScriptMessageHandler>>& handlers() const { return handlers_; }
    const std::vector<UserScript>& userScripts() const { return scripts_; }

    void addObserver(std::weak_ptr<UserContentObserver> observer) { observers_.push_back(std::move(observer)); }

private:
    void notify() {
        auto observers = observers_;
        std::erase_if(observers_, [](const auto& o) { return o.expired(); });
        for (auto& weak : observers)
            if (auto o = weak.lock()) o->userContentDidChange(*this);
    }
    std::map<std::string, std::shared_ptr<ScriptMessageHandler>> handlers_;
    std::vector<UserScript> scripts_;
    std::vector<std::weak_ptr<UserContentObserver>> observers_;
};

// One request of a registered URL scheme; the handler answers it through these calls.
class URLSchemeTask {
public:
    virtual ~URLSchemeTask() = default;
    virtual const UrlRequest& request() const = 0;
    virtual void didReceiveResponse(const UrlResponse& response) = 0;
    virtual void didReceiveData(std::string data) = 0;
    // The same for shared bytes (a mapped file, say) that should not be copied; the task takes
    // its own reference. By default the bytes are copied into didReceiveData.
    virtual void didReceiveBytes(GBytes* bytes);
    virtual void didFinish() = 0;
    virtual void didFailWithError(const std::string& description) = 0;
};

class URLSchemeHandler {
public:
    virtual ~URLSchemeHandler() = default;
    virtual void startURLSchemeTask(WebView& webView, const std::shared_ptr<URLSchemeTask>& task) = 0;
    virtual void stopURLSchemeTask(WebView& webView, const std::shared_ptr<URLSchemeTask>& task) = 0;
};

class ProcessPool {};

struct WebViewConfiguration {
    std::shared_ptr<ProcessPool> processPool;
    std::shared_ptr<UserContentController> userContentController = std::make_shared<UserContentController>();
    std::map<std::string, std::shared_ptr<URLSchemeHandler>> urlSchemeHandlers;

    bool allowsInlineMediaPlayback = false;
    enum MediaTypes : unsigned { MediaNone = 0, MediaAudio = 1, MediaVideo = 2, MediaAll = 3 };
    unsigned mediaTypesRequiringUserActionForPlayback = MediaAll;
    bool suppressesIncrementalRendering = false;
    bool allowsAirPlayForMediaPlayback = true;
    std::string applicationNameForUserAgent;
    enum class ContentMode { Recommended, Mobile, Desktop } preferredContentMode = ContentMode::Recommended;
    bool limitsNavigationsToAppBoundDomains = false;
    double minimumFontSize = 0;
    bool javaScriptCanOpenWindowsAutomatically = false;

    void setURLSchemeHandler(std::shared_ptr<URLSchemeHandler> handler, const std::string& scheme) {
        urlSchemeHandlers[scheme] = std::move(handler);
    }
    // Schemes the web view serves itself, which cannot get a handler.
    static bool handlesURLScheme(const std::string& scheme);
};

struct FrameInfo {
    bool isMainFrame = true;
};

enum class NavigationType { LinkActivated, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

struct NavigationAction {
    UrlRequest request;
    NavigationType navigationType = NavigationType::Other;
    std::optional<FrameInfo> targetFrame;  // none: a new window is wanted
    FrameInfo sourceFrame;
};

enum class NavigationPolicy { Cancel, Allow };

class NavigationDelegate {
public:
    virtual ~NavigationDelegate() = default;
    virtual void decidePolicyForNavigationAction(WebView& webView, const NavigationAction& action,
                                                 std::function<void(NavigationPolicy)> decisionHandler) {
        (void)webView;
        (void)action;
        decisionHandler(NavigationPolicy::Allow);
    }
    virtual void didStartProvisionalNavigation(WebView&) {}
    virtual void didFinishNavigation(WebView&) {}
    virtual void didFailProvisionalNavigation(WebView&, const std::string& errorDescription) { (void)errorDescription; }
    virtual void didFailNavigation(WebView&, const std::string& errorDescription) { (void)errorDescription; }
    virtual void webContentProcessDidTerminate(WebView&) {}
};

class UIDelegate {
public:
    virtual ~UIDelegate() = default;
    virtual void runJavaScriptAlertPanel(WebView& webView, const std::string& message, const FrameInfo& frame,
                                         std::function<void()> completion) = 0;
    virtual void runJavaScriptConfirmPanel(WebView& webView, const std::string& message, const FrameInfo& frame,
                                           std::function<void(bool)> completion) = 0;
    virtual void runJavaScriptTextInputPanel(WebView& webView, const std::string& prompt,
                                             const std::optional<std::string>& defaultText, const FrameInfo& frame,
                                             std::function<void(std::optional<std::string>)> completion) = 0;
    // A web view for a new window, or null.
    virtual std::shared_ptr<WebView> createWebView(WebView& webView,
                                                   const std::shared_ptr<WebViewConfiguration>& configuration,
                                                   const NavigationAction& action) = 0;
    virtual void webViewDidClose(WebView& webView) = 0;
};

using JavaScriptCompletion = std::function<void(const Json& value, const std::optional<std::string>& error)>;

// The web view; a backend supplies it (simulated or WebKitGTK).
class WebView : public View {
public:
    WebView(Rect frame, std::shared_ptr<WebViewConfiguration> configuration);

    const std::shared_ptr<WebViewConfiguration>& configuration() const { return configuration_; }

    virtual void loadRequest(const UrlRequest& request) = 0;
    // Loads a file URL, allowing reads below the given folder.
    virtual void loadFileURL(const Url& url, const Url& readAccessURL) = 0;
    virtual void loadHTMLString(const std::string& html, const std::optional<Url>& baseURL) = 0;
    virtual void evaluateJavaScript(const std::string& script, JavaScriptCompletion completion) = 0;
    virtual void reload() = 0;
    virtual std::optional<Url> url() const = 0;
    virtual std::optional<std::string> title() const = 0;
    // Whether file URLs can be loaded with a read-access folder.
    virtual bool canLoadFileURLs() const { return true; }

    void setNavigationDelegate(std::weak_ptr<NavigationDelegate> d) { navigationDelegate_ = std::move(d); }
    std::shared_ptr<NavigationDelegate> navigationDelegate() const { return navigationDelegate_.lock(); }
    void setUIDelegate(std::weak_ptr<UIDelegate> d) { uiDelegate_ = std::move(d); }
    std::shared_ptr<UIDelegate> uiDelegate() const { return uiDelegate_.lock(); }

    std::shared_ptr<ScrollView> scrollView() const override { return scrollView_; }
    // As on the phone: the scroll view is the web view's first subview, with the content view inside
    // it. Backends call this once, right after creating the web view; returns the content view.
    std::shared_ptr<View> buildScrollHierarchy();

    const std::optional<std::string>& customUserAgent() const { return customUserAgent_; }
    virtual void setCustomUserAgent(std::optional<std::string> agent) { customUserAgent_ = std::move(agent); }
    bool isInspectable() const { return inspectable_; }
    virtual void setInspectable(bool on) { inspectable_ = on; }
    bool allowsBackForwardNavigationGestures() const { return backForwardGestures_; }
    virtual void setAllowsBackForwardNavigationGestures(bool on) { backForwardGestures_ = on; }
    bool allowsLinkPreview() const { return linkPreview_; }
    void setAllowsLinkPreview(bool on) { linkPreview_ = on; }

private:
    std::shared_ptr<WebViewConfiguration> configuration_;
    std::weak_ptr<NavigationDelegate> navigationDelegate_;
    std::weak_ptr<UIDelegate> uiDelegate_;
    std::shared_ptr<ScrollView> scrollView_;
    std::optional<std::string> customUserAgent_;
    bool inspectable_ = false;
    bool backForwardGestures_ = false;
    bool linkPreview_ = true;
};

}  // namespace platform
