// The default web view engine: owns the web view, configures it from the preferences, serves the
// app from files or over the application scheme, carries bridge messages to the command queue,
// and decides navigations by asking the plug-ins.
#pragma once
#include <memory>
#include <optional>
#include <string>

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
    void updateSettings(const TSRSettings& settings);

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

private:
    std::shared_ptr<platform::WebViewConfiguration> createConfigurationFromSettings(const TSRSettings& settings);
    void onAppWillEnterForeground();
    void loadErrorPage(platform::WebView& webView, const std::string& errorDescription);

    platform::Rect frame_{};
    std::shared_ptr<platform::WebViewConfiguration> configuration_;
    std::shared_ptr<platform::WebView> engineWebView_;
    std::shared_ptr<TSRWebViewUIDelegate> uiDelegate_;
    std::shared_ptr<TSRWebViewWeakScriptMessageHandler> weakScriptMessageHandler_;
    std::shared_ptr<TSRURLSchemeHandler> schemeHandler_;
    std::optional<std::string> assetsURL_;
    bool fileScheme_ = true;
    // Delegates handed over through updateWithInfo (the web view holds its delegates weakly).
    std::shared_ptr<platform::NavigationDelegate> navigationDelegateOverride_;
    std::shared_ptr<platform::UIDelegate> uiDelegateOverride_;
    // Set while the error page is on its way, so its own failure does not bring it back forever.
    bool loadingErrorPage_ = false;
    bool observingForeground_ = false;
};
