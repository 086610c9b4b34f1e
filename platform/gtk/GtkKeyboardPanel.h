// The on-screen keyboard of the phone window: a panel of the profile's keyboard height (with the
// form accessory bar unless it is left out) that slides up when an editable element of the page
// takes the focus and down when it loses it. Pages report focus changes through a user script
// posting to the "tsrKeyboard" script-message handler; scrolling is swallowed while the web
// view's scroll view has it switched off.
#pragma once
#include <gtk/gtk.h>

#include <memory>

#include "platform/GLibPtr.h"
#include "platform/Keyboard.h"

namespace platform {

class GtkWebView;

class GtkKeyboardPanel : public Keyboard, public std::enable_shared_from_this<GtkKeyboardPanel> {
public:
    static constexpr const char* kHandlerName = "tsrKeyboard";

    explicit GtkKeyboardPanel(Device& device);

    // The panel's widget, to be laid over the bottom of the window's content.
    GtkWidget* widget() const { return revealer_.get(); }
    // Installs the focus reporting and the scroll guard on a new web view.
    void attach(GtkWebView& webView);
    // Takes the heights of the device's profile.
    void refresh();

    void endEditing() override;
    void setAccessoryBarHidden(bool hidden) override;
    void setAppearanceDark(bool dark) override;

    // What the page reported: whether an editable element has the focus now.
    void focusChanged(bool editing);

protected:
    void visibilityChanged() override;

private:
    class FocusHandler;

    GObjectPtr<GtkWidget> revealer_;
    GtkWidget* panel_ = nullptr;
    GtkWidget* accessoryBar_ = nullptr;
    GtkWidget* keys_ = nullptr;
    std::shared_ptr<FocusHandler> handler_;
};

}  // namespace platform
