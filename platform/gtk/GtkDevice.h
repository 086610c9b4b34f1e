// The desktop device: one phone-sized GTK window showing the view tree (web views, the launch
// screen and its fade), a status-bar strip, alerts drawn in the window, child windows over the
// content, and other applications reached through the desktop's URI handlers.
#pragma once
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Alert.h"
#include "platform/Device.h"
#include "platform/GLibPtr.h"

namespace platform {

class GtkAlertPanel;
class GtkWebView;

class GtkDevice : public Device {
public:
    // The device on the default display, or null (with a log line) when GTK cannot start.
    static std::shared_ptr<GtkDevice> create();

    // Use create(); GTK must be initialised.
    GtkDevice();
    ~GtkDevice() override;
    GtkDevice(const GtkDevice&) = delete;
    GtkDevice& operator=(const GtkDevice&) = delete;

    std::shared_ptr<WebView> createWebView(Rect frame, std::shared_ptr<WebViewConfiguration> configuration) override;
    void showWindow(const std::shared_ptr<Window>& window) override;
    void didPresent(ViewController& presenter, const std::shared_ptr<ViewController>& presented) override;
    void didDismiss(const std::shared_ptr<ViewController>& dismissed) override;
    void openExternalURL(const Url& url) override;
    bool canOpenURL(const Url& url) override;

    // Inputs of automation clients, done the way the page itself would: by running a script in it.
    // What a real page cannot be made to do (return a chosen value, fail a load) stays refused.
    InputResult postScriptMessage(const std::string& name, const Json& body) override;
    InputResult startPageNavigation(const NavigationAction& action) override;
    InputResult terminateWebContent() override;
    InputResult runPageDialog(DialogKind kind, const std::string& message,
                              const std::optional<std::string>& defaultText) override;
    InputResult openPageWindow(const NavigationAction& action) override;
    InputResult closePageWindow() override;
    InputResult runPageScript(const std::string& source) override;

    // The page's web view: the newest one still alive that is not a child window; or null.
    std::shared_ptr<GtkWebView> pageWebView() const;
    // The newest child window on screen, or null.
    std::shared_ptr<GtkWebView> topChildWindow() const;
    // Turns the main loop until the page has run what was sent to it and the work that came back
    // is done, or `seconds` have passed. A dialog on screen holds the page, so then the page is
    // not waited for.
    void settle(double seconds);
    // Renders the window's content into a PNG file; nullopt when saved, else the reason.
    std::optional<std::string> saveScreenshot(const std::string& path);

    // Answers the alert on top: types `text` into its text field first (when given), then presses
    // the button with that title. False when no alert is shown or it has no such button.
    bool tapAlertButton(const std::string& title, const std::optional<std::string>& text = std::nullopt);
    // The alert on top, or null.
    std::shared_ptr<AlertController> topAlert() const;
    // Controllers presented over the content (child windows), in order.
    const std::vector<std::shared_ptr<ViewController>>& presentedControllers() const { return presented_; }

    // A desktop notification (GIO); clicking it opens it. Observers get the event too.
    void showUserNotification(const Json& notification, std::function<void()> opened) override;

    GtkWindow* gtkWindow() const { return window_.get(); }
    // What happens when the user closes the window; by default the main loop ends.
    void setCloseRequestHandler(std::function<void()> handler) { closeRequest_ = std::move(handler); }
    // Replaces the desktop's URI launcher (tests use it to keep other applications out).
    void setExternalLauncher(std::function<void(const std::string& uri)> launcher) {
        launcher_ = std::move(launcher);
    }

private:
    struct WindowDestroy {
        void operator()(GtkWindow* window) const { gtk_window_destroy(window); }
    };

    void buildWindow();
    void applyProfile();
    void updateClock();
    void updatePresentedLayer();
    static gboolean onCloseRequest(GtkWindow* window, gpointer data);

    std::unique_ptr<GtkWindow, WindowDestroy> window_;
    GObjectPtr<GtkCssProvider> css_;
    GtkWidget* overlay_ = nullptr;         // the window's child; what follows are inside it
    GtkWidget* presentedLayer_ = nullptr;  // child windows over the content
    GtkWidget* statusStrip_ = nullptr;
    GtkWidget* clock_ = nullptr;  // in the status-bar strip
    GtkWidget* homeIndicator_ = nullptr;
    guint clockSource_ = 0;
    std::shared_ptr<Window> shown_;
    std::vector<std::shared_ptr<ViewController>> presented_;
    std::vector<std::unique_ptr<GtkAlertPanel>> alerts_;
    std::vector<std::weak_ptr<GtkWebView>> webViews_;
    std::function<void()> closeRequest_;
    std::function<void(const std::string&)> launcher_;
};

}  // namespace platform
