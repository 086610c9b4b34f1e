/*
 * Default engine behaviour: every frame and request is accepted, and loading goes to whatever view
 * engineWebView() returns at that moment.
 */
#include "TSRWebViewEngineProtocol.h"

#include "platform/WebView.h"

bool TSRWebViewEngineProtocol::initWithFrame(platform::Rect, std::shared_ptr<platform::WebViewConfiguration>) {
    return true;
}

bool TSRWebViewEngineProtocol::canLoadRequest(const platform::UrlRequest&) { return true; }

// Without a web view the request is dropped, not kept for later.
void TSRWebViewEngineProtocol::loadRequest(const platform::UrlRequest& request) {
    if (auto view = engineWebView()) view->loadRequest(request);
}

void TSRWebViewEngineProtocol::loadHTMLString(const std::string& html, const std::optional<platform::Url>& baseURL) {
    if (auto view = engineWebView()) view->loadHTMLString(html, baseURL);
}

std::optional<platform::Url> TSRWebViewEngineProtocol::URL() const {
    auto view = engineWebView();
    // Empty also when there is no view.
    return view ? view->url() : std::nullopt;
}

void TSRWebViewEngineProtocol::updateWithInfo(const TSRWebViewEngineInfo&) {}
