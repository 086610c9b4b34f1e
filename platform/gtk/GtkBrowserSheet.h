// The in-app browser on the desktop: a WebKitGTK web view in a sheet over the app, with a "Done"
// button and the page's host in a bar that takes the tint colours; hidden, it loads in a tiny,
// nearly transparent view that takes no input.
#pragma once
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>

#include "platform/InAppBrowser.h"
#include "platform/gtk/GtkSheetFrame.h"

namespace platform {

class GtkBrowserSheet : public InAppBrowser {
public:
    GtkBrowserSheet(BrowserOptions options, GtkWidget* overlay, double topInset);
    ~GtkBrowserSheet() override;

    WebKitWebView* webView() const { return web_; }

protected:
    void showOnScreen() override;
    void startLoading() override;
    void removeFromScreen(bool animated) override;

private:
    static void onLoadChanged(WebKitWebView* web, WebKitLoadEvent event, gpointer data);

    std::unique_ptr<GtkSheetFrame> frame_;
    WebKitWebView* web_ = nullptr;  // inside the frame
};

}  // namespace platform
