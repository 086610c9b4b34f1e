/*
 * Shows a web page in a sheet frame over the app and reports its events to the InAppBrowser base
 * class. The Done button leads to userClosed() and the end of a load to firstLoadEnded().
 */
#include "platform/gtk/GtkBrowserSheet.h"

namespace platform {

GtkBrowserSheet::GtkBrowserSheet(BrowserOptions options, GtkWidget* overlay, double topInset)
    : InAppBrowser(std::move(options)), frame_(std::make_unique<GtkSheetFrame>(overlay, topInset, "tsr-browser-sheet")) {
    const auto& o = this->options();
    frame_->addButton("Done", false, [this] { userClosed(); });
    frame_->setTitle(o.url.host());
    // The buttons take the view's tint when no control tint is given.
    frame_->setColors(o.barTintColor, o.controlTintColor ? o.controlTintColor : o.viewTintColor);
    web_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_widget_set_hexpand(GTK_WIDGET(web_), TRUE);
    frame_->setContent(GTK_WIDGET(web_));
    g_signal_connect(web_, "load-changed", G_CALLBACK(onLoadChanged), this);
}

GtkBrowserSheet::~GtkBrowserSheet() {
    // Comes before the stop, which can itself emit load-changed into a half-destroyed object. The
    // frame goes last because it holds web_.
    g_signal_handlers_disconnect_by_data(web_, this);
    webkit_web_view_stop_loading(web_);
    frame_.reset();
}

void GtkBrowserSheet::showOnScreen() { frame_->show(options().animated, options().hidden); }

void GtkBrowserSheet::startLoading() { webkit_web_view_load_uri(web_, options().url.absoluteString().c_str()); }

void GtkBrowserSheet::removeFromScreen(bool) {
    webkit_web_view_stop_loading(web_);
    frame_->hide();
}

void GtkBrowserSheet::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // A failed load also ends with FINISHED.
    if (event == WEBKIT_LOAD_FINISHED) static_cast<GtkBrowserSheet*>(data)->firstLoadEnded();
}

}  // namespace platform
