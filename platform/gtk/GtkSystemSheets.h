// The system's sheets drawn in the desktop window: the authentication page (a WebKit view in a
// sheet with a "Cancel" button, stopping at the app's own scheme) and the choice sheet (a card at
// the bottom with a title, lines of text and a row of buttons). Each leaves the window with its object.
#pragma once
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>
#include <vector>

#include "platform/GLibPtr.h"
#include "platform/SystemSheets.h"
#include "platform/gtk/GtkSheetFrame.h"

namespace platform {

class GtkAuthenticationPage : public std::enable_shared_from_this<GtkAuthenticationPage> {
public:
    GtkAuthenticationPage(AuthenticationPage page, GtkWidget* overlay, double topInset);
    ~GtkAuthenticationPage();
    GtkAuthenticationPage(const GtkAuthenticationPage&) = delete;
    GtkAuthenticationPage& operator=(const GtkAuthenticationPage&) = delete;

    // Shows the sheet and loads the page.
    void start();

private:
    static gboolean onDecidePolicy(WebKitWebView* web, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data);
    static gboolean onLoadFailed(WebKitWebView* web, WebKitLoadEvent event, char* uri, GError* error, gpointer data);
    // Whether `uri` is of the return scheme; then it is handed on once the signal is over.
    bool isReturn(const char* uri);

    AuthenticationPage page_;
    std::unique_ptr<GtkSheetFrame> frame_;
    WebKitWebView* web_ = nullptr;  // inside the frame
    bool answered_ = false;
};

class GtkChoiceSheet {
public:
    GtkChoiceSheet(GtkOverlay* overlay, ChoiceSheet sheet);
    ~GtkChoiceSheet();
    GtkChoiceSheet(const GtkChoiceSheet&) = delete;
    GtkChoiceSheet& operator=(const GtkChoiceSheet&) = delete;

private:
    static void onClicked(GtkButton* button, gpointer data);

    GtkOverlay* overlay_;
    GObjectPtr<GtkWidget> root_;
    std::vector<GtkWidget*> buttons_;
    // Shared with the clicks in flight: the answer runs after the click, when the sheet may be gone.
    std::shared_ptr<std::function<void(const std::string&)>> pressed_;
};

class GtkDevice;
// Installs the displays of the system's sheets in the device's window (null: removes them).
void installGtkSystemSheets(GtkDevice* device);

}  // namespace platform
