// The alternate engine's dialogs: the page's alert, confirm and prompt as with the default engine,
// but no new windows: a request for one opens nothing.
#pragma once
#include "TSRWebViewUIDelegate.h"

class TSRWKWebViewUIDelegate : public TSRWebViewUIDelegate {
public:
    using TSRWebViewUIDelegate::TSRWebViewUIDelegate;
    std::shared_ptr<platform::WebView> createWebView(platform::WebView&,
                                                     const std::shared_ptr<platform::WebViewConfiguration>&,
                                                     const platform::NavigationAction&) override {
        return nullptr;
    }
    void webViewDidClose(platform::WebView&) override {}
};
