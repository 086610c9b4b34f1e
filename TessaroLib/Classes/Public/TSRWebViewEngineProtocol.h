// What every web view engine offers the shell: its web view, loading, script evaluation and
// late changes of delegates, message handlers and preferences.
#pragma once
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/Geometry.h"
#include "platform/Json.h"
#include "platform/Url.h"
#include "platform/UrlRequest.h"

namespace platform {
class WebView;
struct WebViewConfiguration;
}  // namespace platform

// Called on the main thread with the evaluation's value (null when there is none) or an error text.
using TSRJavaScriptCompletion = std::function<void(const Json& value, const std::optional<std::string>& error)>;

// Keys of updateWithInfo. Values: a std::map<std::string, std::shared_ptr<platform::ScriptMessageHandler>>,
// a std::shared_ptr<platform::NavigationDelegate>, a std::shared_ptr<platform::UIDelegate>, a Json object.
inline constexpr const char* kTSRWebViewEngineScriptMessageHandlers = "kTSRWebViewEngineScriptMessageHandlers";
inline constexpr const char* kTSRWebViewEngineWKNavigationDelegate = "kTSRWebViewEngineWKNavigationDelegate";
inline constexpr const char* kTSRWebViewEngineWKUIDelegate = "kTSRWebViewEngineWKUIDelegate";
inline constexpr const char* kTSRWebViewEngineWebViewPreferences = "kTSRWebViewEngineWebViewPreferences";
using TSRWebViewEngineInfo = std::map<std::string, std::any>;

class TSRWebViewEngineProtocol {
public:
    virtual ~TSRWebViewEngineProtocol() = default;

    // The platform web view (null while there is none).
    virtual std::shared_ptr<platform::WebView> engineWebView() const = 0;
    // Identity of the web view, used to match notifications posted about it.
    const void* webViewIdentity() const { return engineWebView().get(); }

    // Prepares the engine for a frame, with the configuration its view controller offers (or null).
    // False when the engine cannot work on this device.
    virtual bool initWithFrame(platform::Rect frame, std::shared_ptr<platform::WebViewConfiguration> configuration);
    virtual bool canLoadRequest(const platform::UrlRequest& request);
    // The operations below go to the web view unless an engine does more.
    virtual void loadRequest(const platform::UrlRequest& request);
    virtual void loadHTMLString(const std::string& html, const std::optional<platform::Url>& baseURL);
    virtual std::optional<platform::Url> URL() const;
    virtual void updateWithInfo(const TSRWebViewEngineInfo& info);

    virtual void evaluateJavaScript(const std::string& script, TSRJavaScriptCompletion completion) = 0;
};
