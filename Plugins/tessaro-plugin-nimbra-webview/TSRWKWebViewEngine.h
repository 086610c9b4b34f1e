// The alternate web view engine, chosen with the preference "TessaroWebViewEngine": a variant of
// the default engine that always serves the app from its own local scheme (LocalAssetHandler),
// can switch the served folder to a downloaded snapshot of the web app, and carries keyboard and
// scrolling adjustments. What it shares with the default engine it takes from it.
#pragma once
#include <map>
#include <memory>
#include <string>

#include "TSRWebViewEngine.h"
#include "TSRWebViewWeakScriptMessageHandler.h"

class LocalAssetHandler;

using TSRWKWeakScriptMessageHandler = TSRWebViewWeakScriptMessageHandler;

class TSRWKWebViewEngine : public TSRWebViewEngine {
public:
    TSR_PLUGIN_CLASS(TSRWKWebViewEngine)
    TSRWKWebViewEngine();
    ~TSRWKWebViewEngine() override;

    bool initWithFrame(platform::Rect frame, std::shared_ptr<platform::WebViewConfiguration> configuration) override;
    bool canLoadRequest(const platform::UrlRequest&) override { return true; }
    void loadRequest(const platform::UrlRequest& request) override;
    void pluginInitialize() override;
    void updateSettings(const TSRSettings& settings) override;

    // ---- actions ----
    void getServerBasePath(const TSRInvokedUrlCommand& command);
    void setServerBasePath(const TSRInvokedUrlCommand& command);
    void persistServerBasePath(const TSRInvokedUrlCommand& command);

    // "tessaro" as with the default engine, and "stopScroll".
    void didReceiveScriptMessage(const platform::ScriptMessage& message) override;
    // The default engine's decision; an allowed tel, mailto, facetime, sms or maps URL then goes
    // to the app that takes it instead of loading.
    void decidePolicyForNavigationAction(platform::WebView& webView, const platform::NavigationAction& action,
                                         std::function<void(platform::NavigationPolicy)> decisionHandler) override;

    const std::string& basePath() const { return basePath_; }
    // scheme "://" host of the local server, for example nimbra://localhost.
    const std::string& localServer() const { return localServer_; }
    const std::shared_ptr<LocalAssetHandler>& handler() const { return handler_; }
    // "AudioCanMix": the page's audio mixes with other apps' (the desktop has no audio session to
    // set; the wish is kept here).
    bool audioCanMix() const { return audioCanMix_; }
    // Web view settings by key that WebKitGTK does not have ("alwaysRunsAtForegroundPriority").
    const std::map<std::string, bool>& configurationValues() const { return configurationValues_; }

protected:
    std::string reportLoadFailure(platform::WebView& webView, const std::string& errorDescription) override;

private:
    void addUserScripts(platform::UserContentController& content, const TSRSettings& settings);
    std::shared_ptr<platform::WebViewConfiguration> makeConfiguration(const TSRSettings& settings);
    void handleStopScroll();
    void keyboardWillHide();

    std::string basePath_;
    std::string localServer_;
    std::shared_ptr<LocalAssetHandler> handler_;
    bool audioCanMix_ = false;
    std::map<std::string, bool> configurationValues_;
    std::shared_ptr<void> keyboardHideObserver_;
};
