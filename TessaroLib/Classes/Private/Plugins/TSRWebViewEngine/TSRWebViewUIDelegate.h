// Answers the page's alert, confirm and prompt calls with native dialogs titled with the app's
// name, and its requests for new windows with full-screen child web views (when allowed).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/ViewController.h"
#include "platform/WebView.h"

class TSRWebViewUIDelegate : public platform::UIDelegate {
public:
    explicit TSRWebViewUIDelegate(std::string title) : title_(std::move(title)) {}

    const std::string& title() const { return title_; }
    bool allowNewWindows() const { return allowNewWindows_; }
    void setAllowNewWindows(bool allow) { allowNewWindows_ = allow; }
    // The child-window controllers shown, in opening order.
    const std::vector<std::shared_ptr<platform::ViewController>>& windows() const { return windows_; }

    void runJavaScriptAlertPanel(platform::WebView& webView, const std::string& message,
                                 const platform::FrameInfo& frame, std::function<void()> completion) override;
    void runJavaScriptConfirmPanel(platform::WebView& webView, const std::string& message,
                                   const platform::FrameInfo& frame, std::function<void(bool)> completion) override;
    void runJavaScriptTextInputPanel(platform::WebView& webView, const std::string& prompt,
                                     const std::optional<std::string>& defaultText, const platform::FrameInfo& frame,
                                     std::function<void(std::optional<std::string>)> completion) override;
    std::shared_ptr<platform::WebView> createWebView(platform::WebView& webView,
                                                     const std::shared_ptr<platform::WebViewConfiguration>& configuration,
                                                     const platform::NavigationAction& action) override;
    void webViewDidClose(platform::WebView& webView) override;

    // A message of the shell's own in the same dialog: the title, the message and an "OK" button
    // that only closes it; shown by `presenter` (by default the window's root view controller).
    void showMessage(const std::string& message, std::shared_ptr<platform::ViewController> presenter = nullptr);

private:
    std::string title_;
    bool allowNewWindows_ = false;
    std::vector<std::shared_ptr<platform::ViewController>> windows_;
};
