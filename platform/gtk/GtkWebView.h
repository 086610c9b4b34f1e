// The web view of the desktop backend: a WebKitGTK web view driven through the platform interfaces
// (script messages, user scripts, URL-scheme handlers, navigation and UI delegates, evaluation).
#pragma once
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/GLibPtr.h"
#include "platform/ScriptGroupEvaluation.h"
#include "platform/gtk/GtkScriptGroup.h"
#include "platform/WebView.h"

namespace platform {

class GtkWebView : public WebView, public UserContentObserver, public ScriptGroupEvaluation {
    struct PassKey {};

public:
    // A new web view for the configuration. A configuration handed out with a new-window request
    // makes a web view related to the requesting one (same web content process), as WebKit needs.
    static std::shared_ptr<GtkWebView> create(Rect frame, std::shared_ptr<WebViewConfiguration> configuration);

    GtkWebView(PassKey, Rect frame, std::shared_ptr<WebViewConfiguration> configuration, WebKitWebView* related,
               std::optional<Url> pendingURL);
    ~GtkWebView() override;

    void loadRequest(const UrlRequest& request) override;
    void loadFileURL(const Url& url, const Url& readAccessURL) override;
    void loadHTMLString(const std::string& html, const std::optional<Url>& baseURL) override;
    void evaluateJavaScript(const std::string& script, JavaScriptCompletion completion) override;
    void evaluateInTurn(const std::string& script) override;
    void flushScripts() override;
    void reload() override;
    std::optional<Url> url() const override;
    std::optional<std::string> title() const override;

    void setCustomUserAgent(std::optional<std::string> agent) override;
    void setInspectable(bool on) override;

    void userContentDidChange(UserContentController& controller) override;

    GtkWidget* widget() const { return GTK_WIDGET(webView_.get()); }
    WebKitWebView* webKitWebView() const { return webView_.get(); }
    // Ends the web content process, as a crash would.
    void terminateWebContentProcess();
    // A web view opened for the page's request for a new window.
    bool isChildWindow() const { return relatedTo_ != nullptr; }

    // Runs `source` in the page as the page's own script (not a script of the shell: no "eval"
    // event); `done` gets the page's exception text, if it threw.
    using ScriptDone = std::function<void(std::optional<std::string> error)>;
    void runPageScript(const std::string& source, ScriptDone done);
    // Calls `done` once the page has run what was sent to it before, its pending zero-delay
    // timers included.
    void whenPageCaughtUp(std::function<void()> done);
    // Calls `done` once the page has also drawn two frames since then (or cannot draw).
    void whenPageHasDrawn(std::function<void()> done);

    // The web view that `view` renders for, or null.
    static GtkWebView* fromWebKitWebView(WebKitWebView* view);

private:
    struct ScriptMessageBinding;

    void applySettings();
    void applyOverscrollStyle();
    void applyUserAgent();
    void syncScriptMessageHandlers();
    void syncUserScripts();
    void registerURLSchemes();
    void callWhenPageResolves(const char* body, std::function<void()> done);
    std::optional<NavigationAction> navigationActionFrom(WebKitNavigationAction* action, bool newWindow) const;

    static void onScriptMessage(WebKitUserContentManager* manager, JSCValue* value, gpointer data);
    static gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data);
    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
    static gboolean onLoadFailed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error, gpointer data);
    static void onProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data);
    static gboolean onScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data);
    static GtkWidget* onCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer data);
    static void onClose(WebKitWebView* view, gpointer data);
    static void onSchemeRequest(WebKitURISchemeRequest* request, gpointer data);

    GObjectPtr<WebKitUserContentManager> contentManager_;
    GObjectPtr<WebKitSettings> settings_;
    GObjectPtr<WebKitWebView> webView_;
    std::unique_ptr<GtkScriptGroup> scriptGroup_;  // made right after webView_, gone before it
    std::map<std::string, std::unique_ptr<ScriptMessageBinding>> messageBindings_;
    WebKitWebView* relatedTo_ = nullptr;  // the view that asked for this one as a new window; compared only
    std::optional<Url> pendingURL_;  // what a new-window view is about to load
    bool loadFailed_ = false;
    bool overscrollStyled_ = false;
    bool contentProcessEnded_ = false;
    // WebKitGTK does not tell which frame a navigation is for. The main frame's are known only
    // while no page is shown yet and for the loads this view starts itself (their URLs, waiting
    // for their decision); any other may be a subframe's.
    bool pageCommitted_ = false;
    std::vector<std::string> ownNavigations_;
    void expectOwnNavigation(const std::string& url);
    bool takeOwnNavigation(const std::string& url);
};

}  // namespace platform
