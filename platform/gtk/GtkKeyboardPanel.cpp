/*
 * Draws the keyboard and moves it with the page's focus. A script in each attached page posts true
 * or false, FocusHandler passes that to focusChanged, and the Keyboard base is told to show or
 * hide; visibilityChanged then makes the revealer follow isVisible(). The keys are plain labels, a
 * picture of a keyboard that sends no input. The panel must be owned by a shared_ptr before attach
 * is called, because the handler keeps a weak reference to it.
 */
#include "platform/gtk/GtkKeyboardPanel.h"

#include <algorithm>
#include <cmath>

#include "platform/Device.h"
#include "platform/gtk/GtkDevice.h"
#include "platform/gtk/GtkWebView.h"

namespace platform {
namespace {

// Rounds to whole pixels, 290.6 to 291, and raises negatives to 0, because GTK reads a size
// request of -1 as "not set".
int pixels(double points) { return std::max(0, static_cast<int>(std::lround(points))); }

// Reports whether an editable element has the focus, on every focus change in the page. A move
// from one field to the next reports true twice, so the keyboard stays up.
constexpr const char* kFocusScript = R"js((function () {
  function editable(e) {
    if (!e || e.disabled || e.readOnly) return false;
    if (e.isContentEditable) return true;
    var t = e.tagName;
    if (t === 'TEXTAREA' || t === 'SELECT') return true;
    if (t !== 'INPUT') return false;
    var type = (e.getAttribute('type') || 'text').toLowerCase();
    return ['button', 'submit', 'reset', 'checkbox', 'radio', 'range', 'color', 'file', 'image',
            'hidden'].indexOf(type) < 0;
  }
  function post(v) {
    try { window.webkit.messageHandlers.tsrKeyboard.postMessage(v); } catch (e) {}
  }
  document.addEventListener('focusin', function (e) { if (editable(e.target)) post(true); }, true);
  document.addEventListener('focusout', function (e) {
    if (editable(e.target)) setTimeout(function () { post(editable(document.activeElement)); }, 0);
  }, true);
})();)js";

constexpr const char* kKeyRows[] = {"Q W E R T Y U I O P", "A S D F G H J K L", "⇧ Z X C V B N M ⌫",
                                    "123 ☺ space return"};

// Handed to one scroll controller. The reference is weak because the controller belongs to the web
// view's own widget and must not keep the web view alive.
struct ScrollGuard {
    std::weak_ptr<View> webView;
};

gboolean onScroll(GtkEventControllerScroll*, double, double, gpointer data) {
    auto web = static_cast<ScrollGuard*>(data)->webView.lock();
    auto scroll = web ? web->scrollView() : nullptr;
    // Without a web view or scroll view this is false and the scroll goes on to the page.
    return scroll && !scroll->scrollEnabled;  // true swallows the scroll
}

}  // namespace

class GtkKeyboardPanel::FocusHandler : public ScriptMessageHandler {
public:
    // The panel holds its handler strongly, so a strong reference back would keep both alive for
    // good.
    explicit FocusHandler(std::weak_ptr<GtkKeyboardPanel> panel) : panel_(std::move(panel)) {}
    void didReceiveScriptMessage(const ScriptMessage& message) override {
        // The type is tested before the value is read; a body that is not a boolean counts as
        // false and hides the keyboard.
        if (auto panel = panel_.lock()) panel->focusChanged(message.body.is_boolean() && message.body.get<bool>());
    }

private:
    std::weak_ptr<GtkKeyboardPanel> panel_;
};

// Sinking the floating reference makes revealer_ an owner of the widget tree. The other widget
// members are plain pointers into that tree and rely on revealer_ to keep it.
GtkKeyboardPanel::GtkKeyboardPanel(Device& device)
    : Keyboard(device), revealer_(GTK_WIDGET(g_object_ref_sink(gtk_revealer_new()))) {
    GtkWidget* revealer = revealer_.get();
    gtk_revealer_set_transition_type(GTK_REVEALER(revealer), GTK_REVEALER_TRANSITION_TYPE_SLIDE_UP);
    gtk_revealer_set_transition_duration(GTK_REVEALER(revealer), 250);
    gtk_widget_set_valign(revealer, GTK_ALIGN_END);
    gtk_widget_set_halign(revealer, GTK_ALIGN_FILL);

    GtkWidget* panel = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    panel_ = panel;
    gtk_widget_add_css_class(panel, "tsr-keyboard");
    accessoryBar_ = gtk_center_box_new();
    gtk_widget_add_css_class(accessoryBar_, "tsr-keyboard-accessory");
    GtkWidget* arrows = gtk_label_new("⌃   ⌄");
    gtk_widget_set_margin_start(arrows, 16);
    gtk_center_box_set_start_widget(GTK_CENTER_BOX(accessoryBar_), arrows);
    GtkWidget* done = gtk_label_new("Done");
    gtk_widget_add_css_class(done, "tsr-keyboard-done");
    gtk_widget_set_margin_end(done, 16);
    gtk_center_box_set_end_widget(GTK_CENTER_BOX(accessoryBar_), done);
    gtk_box_append(GTK_BOX(panel), accessoryBar_);

    keys_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
    gtk_widget_add_css_class(keys_, "tsr-keyboard-keys");
    for (const char* row : kKeyRows) {
        GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        gtk_widget_set_halign(line, GTK_ALIGN_CENTER);
        gchar** caps = g_strsplit(row, " ", -1);
        for (gchar** cap = caps; *cap; ++cap) {
            GtkWidget* key = gtk_label_new(*cap);
            gtk_widget_add_css_class(key, "tsr-keyboard-key");
            // The length is counted in characters, not bytes: "⌫" is one character and gets 31,
            // while "123", "space" and "return" have more than two and get 64.
            gtk_widget_set_size_request(key, g_utf8_strlen(*cap, -1) > 2 ? 64 : 31, 42);
            gtk_box_append(GTK_BOX(line), key);
        }
        g_strfreev(caps);
        gtk_box_append(GTK_BOX(keys_), line);
    }
    gtk_box_append(GTK_BOX(panel), keys_);
    gtk_revealer_set_child(GTK_REVEALER(revealer), panel);
    // Comes last because it sizes the accessory bar and the key area, which must exist by then.
    refresh();
}

// Safe to repeat whenever the profile changes: it only sets sizes and visibility again. A width of
// -1 leaves the width to the layout, and a hidden accessory bar takes no room, so the panel gets
// lower by its height.
void GtkKeyboardPanel::refresh() {
    const DeviceProfile& p = device().profile();
    gtk_widget_set_size_request(accessoryBar_, -1, pixels(p.keyboardAccessoryBarHeight));
    gtk_widget_set_size_request(keys_, -1, pixels(p.keyboardHeight));
    gtk_widget_set_visible(accessoryBar_, !accessoryBarHidden());
}

void GtkKeyboardPanel::attach(GtkWebView& webView) {
    auto& content = *webView.configuration()->userContentController;
    // Made here and not in the constructor, where weak_from_this() would still be empty.
    if (!handler_) handler_ = std::make_shared<FocusHandler>(weak_from_this());
    // Web views can share one content controller, so the handler and the script are added only if
    // missing; a second script would report each focus change twice.
    if (!content.handlers().contains(kHandlerName)) content.addScriptMessageHandler(handler_, kHandlerName);
    const bool hasScript = std::any_of(content.userScripts().begin(), content.userScripts().end(),
                                       [](const UserScript& s) { return s.source == kFocusScript; });
    if (!hasScript) content.addUserScript(UserScript{kFocusScript, UserScript::InjectionTime::AtDocumentStart, true});

    GtkEventController* guard = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
    // In the capture phase the guard sees the scroll before the web view does; later, the page
    // would already have moved.
    gtk_event_controller_set_propagation_phase(guard, GTK_PHASE_CAPTURE);
    auto data = std::make_unique<ScrollGuard>(ScrollGuard{webView.shared_from_this()});
    g_signal_connect_data(
        guard, "scroll", G_CALLBACK(onScroll), data.release(),
        [](gpointer d, GClosure*) { std::unique_ptr<ScrollGuard> gone(static_cast<ScrollGuard*>(d)); },
        GConnectFlags(0));
    // The widget takes over the controller. Nothing here looks for an earlier guard, so each call
    // adds one; call attach once per web view.
    gtk_widget_add_controller(webView.widget(), guard);
}

// Moving between two fields gives true from the new field's focusin and true again from the old
// field's delayed focusout check, so show can be called while the keyboard is already up.
void GtkKeyboardPanel::focusChanged(bool editing) {
    if (editing)
        show(standardHeight());
    else
        hide();
}

void GtkKeyboardPanel::endEditing() {
    // The focused element gives up the focus; the page's report then takes the keyboard down.
    if (auto* gtk = dynamic_cast<GtkDevice*>(&device())) {
        if (gtk->runPageScript("document.activeElement && document.activeElement.blur()")) hide();
        return;
    }
    // On a device that is not a GtkDevice there is no page script to run, so the keyboard is
    // hidden directly.
    hide();
}

void GtkKeyboardPanel::setAccessoryBarHidden(bool hidden) {
    // The base goes first because refresh() reads the new value back through accessoryBarHidden().
    Keyboard::setAccessoryBarHidden(hidden);
    refresh();
}

void GtkKeyboardPanel::setAppearanceDark(bool dark) {
    Keyboard::setAppearanceDark(dark);
    if (dark)
        gtk_widget_add_css_class(panel_, "tsr-keyboard-dark");
    else
        gtk_widget_remove_css_class(panel_, "tsr-keyboard-dark");
}

void GtkKeyboardPanel::visibilityChanged() {
    // Only starts the slide, which takes the 250 milliseconds set in the constructor; isVisible()
    // has already changed by then.
    gtk_revealer_set_reveal_child(GTK_REVEALER(revealer_.get()), isVisible());
}

}  // namespace platform
