// What every web view engine offers the shell: its web view, loading, and script evaluation.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Json.h"

namespace platform {
class WebView;
}

// Called on the main thread with the evaluation's value (null when there is none) or an error text.
using TSRJavaScriptCompletion = std::function<void(const Json& value, const std::optional<std::string>& error)>;

class TSRWebViewEngineProtocol {
public:
    virtual ~TSRWebViewEngineProtocol() = default;

    // The platform web view (null while there is none).
    virtual std::shared_ptr<platform::WebView> engineWebView() const = 0;
    // Identity of the web view, used to match notifications posted about it.
    const void* webViewIdentity() const { return engineWebView().get(); }

    virtual void evaluateJavaScript(const std::string& script, TSRJavaScriptCompletion completion) = 0;
};
