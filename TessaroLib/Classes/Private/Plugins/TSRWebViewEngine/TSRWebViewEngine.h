// The default web view engine: owns the web view, configures it from the preferences, serves the
// app from files or over the application scheme, carries bridge messages to the command queue,
// and decides navigations by asking the plug-ins. The alternate engine is a variant of this one:
// the protected pieces below are what the two share.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TSRPlugin.h"
#include "TSRSettings.h"
#include "TSRWebViewEngineProtocol.h"
#include "platform/WebView.h"

class TSRURLSchemeHandler;
class TSRWebViewUIDelegate;
class TSRWebViewWeakScriptMessageHandler;

class TSRWebViewEngine : public TSRPlugin,
                         public TSRWebViewEngineProtocol,
                         public platform::ScriptMessageHandler,
                         public platform::NavigationDelegate {
public:
    TSR_PLUGIN_CLASS(TSRWebViewEngine)
    TSRWebViewEngine();
    ~TSRWebViewEngine() override;

    // Engine protocol.
    std::shared_ptr<platform::WebView> engineWebView() const override { return engineWebView_; }
    bool initWithFrame(platform::Rect frame, std::shared_ptr<platform::WebViewConfiguration> configuration) override;
    bool canLoadRequest(const platform::UrlRequest& request) override;
    void loadRequest(const platform::UrlRequest& request) override;
    void updateWithInfo(const TSRWebViewEngineInfo& info) override;
    void evaluateJavaScript(const std::string& script, TSRJavaScriptCompletion completion) override;

    // Builds the configured web view.
    void pluginInitialize() override;
    // Applies the scrolling and display preferences to the current web view.
    virtual void updateSettings(const TSRSettings& settings);

    // Action: argument 0 says whether swipes navigate back and forward.
    void allowsBackForwardNavigationGestures(const TSRInvokedUrlCommand& command);

    // Bridge messages from the page.
    void didReceiveScriptMessage(const platform::ScriptMessage& message) override;

    // Navigation delegate.
    void decidePolicyForNavigationAction(platform::WebView& webView, const platform::NavigationAction& action,
                                         std::function<void(platform::NavigationPolicy)> decisionHandler) override;
    void didStartProvisionalNavigation(platform::WebView& webView) override;
    void didFinishNavigation(platform::WebView& webView) override;
    void didFailProvisionalNavigation(platform::WebView& webView, const std::string& errorDescription) override;
    void didFailNavigation(platform::WebView& webView, const std::string& errorDescription) override;
    void webContentProcessDidTerminate(platform::WebView& webView) override;

    const std::shared_ptr<TSRWebViewUIDelegate>& uiDelegate() const { return uiDelegate_; }
    const std::shared_ptr<TSRURLSchemeHandler>& schemeHandler() const { return schemeHandler_; }
    // scheme "://" hostname of the application scheme; null in file mode.
    const std::optional<std::string>& assetsURL() const { return assetsURL_; }
    bool isFileScheme() const { return fileScheme_; }

protected:
    // The app's "CFBundleDisplayName", which titles dialogs.
    static std::string displayName();
    // A content controller whose bridge handlers (the weak wrapper of this engine) have these names.
    std::shared_ptr<platform::UserContentController> makeContentController(const std::vector<std::string>& names);
    // "AppendUserAgent" (unless "OverrideUserAgent" is set) and "SuppressesIncrementalRendering".
    static void applyCommonConfiguration(const TSRSettings& settings, platform::WebViewConfiguration& configuration);
    // Makes the engine's web view for the configuration: UI delegate, inspection, user agent and
    // this engine as navigation delegate.
    void installWebView(std::shared_ptr<platform::WebViewConfiguration> configuration, const TSRSettings& settings);
    // Preferences, the reload-on-resume subscription and their log lines; done last in set-up.
    void finishSetUp(const TSRSettings& settings);
    // Bouncing off on the scroll view (or on each scroll-view subview when there is none); the
    // always-bounce flags too when asked.
    static void turnOffBouncing(platform::WebView& webView, bool alsoAlwaysBounce);
    // "MinimumFontSize" and "AllowBackForwardNavigationGestures", which both engines read.
    static void applyCommonSettings(platform::WebView& webView, const TSRSettings& settings);
    // A file URL served from `server` (scheme "://" host): the start page's file by its name (or
    // as the server root when `startAsRoot`), any other file by its absolute path; query and
    // fragment kept. Null when no URL can be made.
    std::optional<platform::Url> serverURLForFile(const platform::Url& url, const std::string& server,
                                                  bool startAsRoot);
    // Logs the failure and shows the error URL's page; returns the failure message.
    virtual std::string reportLoadFailure(platform::WebView& webView, const std::string& errorDescription);

    platform::Rect frame_{};
    std::shared_ptr<platform::WebView> engineWebView_;
    std::shared_ptr<TSRWebViewUIDelegate> uiDelegate_;
    // Set while the error page is on its way, so its own failure does not bring it back forever.
    bool loadingErrorPage_ = false;

private:
    std::shared_ptr<platform::WebViewConfiguration> createConfigurationFromSettings(const TSRSettings& settings);
    void onAppWillEnterForeground();

    std::shared_ptr<platform::WebViewConfiguration> configuration_;
    std::shared_ptr<TSRWebViewWeakScriptMessageHandler> weakScriptMessageHandler_;
    std::shared_ptr<TSRURLSchemeHandler> schemeHandler_;
    std::optional<std::string> assetsURL_;
    bool fileScheme_ = true;
    // Delegates handed over through updateWithInfo (the web view holds its delegates weakly).
    std::shared_ptr<platform::NavigationDelegate> navigationDelegateOverride_;
    std::shared_ptr<platform::UIDelegate> uiDelegateOverride_;
    bool observingForeground_ = false;
};
