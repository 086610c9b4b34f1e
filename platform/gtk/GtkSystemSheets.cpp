/*
 * Shows two kinds of system sheet over the device's content: a web page for signing in, and a card
 * with a row of buttons. installGtkSystemSheets registers a maker for each with SystemSheets; a
 * maker returns a shared pointer, and the sheet leaves the window when its last owner lets go.
 * Answers are not given inside a GTK or WebKit signal but posted through dispatchMain, since the
 * receiver may destroy the sheet that is still emitting. The posted work holds weak pointers, so
 * an answer for a sheet that is already gone is dropped.
 */
#include "platform/gtk/GtkSystemSheets.h"

#include "platform/Dispatch.h"
#include "platform/gtk/GtkDevice.h"

namespace platform {

// Only builds the sheet. Showing and loading wait for start(), because shared_from_this() does not
// work until a shared_ptr owns the object.
GtkAuthenticationPage::GtkAuthenticationPage(AuthenticationPage page, GtkWidget* overlay, double topInset)
    : page_(std::move(page)), frame_(std::make_unique<GtkSheetFrame>(overlay, topInset, "tsr-authentication-page")) {
    frame_->setTitle(page_.url.host());
    web_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_widget_set_hexpand(GTK_WIDGET(web_), TRUE);
    frame_->setContent(GTK_WIDGET(web_));
    g_signal_connect(web_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(web_, "load-failed", G_CALLBACK(onLoadFailed), this);
}

// The signals are cut first: stopping a load can emit load-failed, and its handler would call
// shared_from_this() on an object already being destroyed. The web view belongs to the frame's
// box, so the frame goes last.
GtkAuthenticationPage::~GtkAuthenticationPage() {
    g_signal_handlers_disconnect_by_data(web_, this);
    webkit_web_view_stop_loading(web_);
    frame_.reset();
}

// The object must already be owned by a shared_ptr. The Cancel button keeps only a weak pointer,
// as a strong one stored in the frame would keep the page alive through its own member.
void GtkAuthenticationPage::start() {
    std::weak_ptr<GtkAuthenticationPage> weak = shared_from_this();
    frame_->addButton("Cancel", false, [weak] {
        dispatchMain([weak] {
            auto self = weak.lock();
            // Cancel and a return address can both be waiting in the queue; the first to run sets
            // answered_ and the other does nothing.
            if (!self || self->answered_) return;
            self->answered_ = true;
            if (auto cancelled = self->page_.cancelled) cancelled();
        });
    });
    frame_->show(true);
    webkit_web_view_load_uri(web_, page_.url.absoluteString().c_str());
}

gboolean GtkAuthenticationPage::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                               WebKitPolicyDecisionType type, gpointer data) {
    // New windows are checked like ordinary navigations, so a return address opened that way is
    // caught too. FALSE leaves the decision to WebKit's default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    auto* self = static_cast<GtkAuthenticationPage*>(data);
    if (!self->isReturn(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)))) return FALSE;
    // Returning TRUE tells WebKit the decision has been made here, so it must be settled before
    // that; ignoring it stops the navigation.
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean GtkAuthenticationPage::onLoadFailed(WebKitWebView*, WebKitLoadEvent, char* uri, GError*, gpointer data) {
    // A redirect the engine refused before asking is the answer all the same (and gets no error page).
    return static_cast<GtkAuthenticationPage*>(data)->isReturn(uri);
}

bool GtkAuthenticationPage::isReturn(const char* uri) {
    auto url = uri ? Url::parse(uri) : std::nullopt;
    // Server redirects come here too: the provider's answer never goes to the network.
    if (!url || url->scheme() != page_.returnScheme) return false;
    // After the signal: whoever takes the address may end this sheet and its web view.
    std::weak_ptr<GtkAuthenticationPage> weak = shared_from_this();
    // The address is copied into the posted work, as the string from WebKit need not outlast the
    // signal. The same answer may be posted by both signal handlers; answered_ lets one through.
    dispatchMain([weak, to = *url] {
        auto self = weak.lock();
        if (!self || self->answered_) return;
        self->answered_ = true;
        if (auto returned = self->page_.returned) returned(to);
    });
    return true;
}

// The callback is held in a shared_ptr so that a posted click can refer to it weakly without the
// sheet itself being shared. The backdrop fills the window, and the card expands inside it but is
// aligned to the bottom edge.
GtkChoiceSheet::GtkChoiceSheet(GtkOverlay* overlay, ChoiceSheet sheet)
    : overlay_(overlay),
      root_(GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)))),
      pressed_(std::make_shared<std::function<void(const std::string&)>>(std::move(sheet.pressed))) {
    GtkWidget* backdrop = root_.get();
    gtk_widget_add_css_class(backdrop, "tsr-alert-backdrop");
    gtk_widget_set_hexpand(backdrop, TRUE);
    gtk_widget_set_vexpand(backdrop, TRUE);

    GtkWidget* card = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_widget_add_css_class(card, "tsr-alert-card");
    gtk_widget_set_valign(card, GTK_ALIGN_END);
    gtk_widget_set_vexpand(card, TRUE);
    gtk_widget_set_margin_start(card, 8);
    gtk_widget_set_margin_end(card, 8);
    gtk_widget_set_margin_bottom(card, 24);
    gtk_box_append(GTK_BOX(backdrop), card);

    GtkWidget* title = gtk_label_new(sheet.title.c_str());
    gtk_widget_add_css_class(title, "tsr-alert-title");
    gtk_widget_set_margin_bottom(title, 8);
    gtk_box_append(GTK_BOX(card), title);
    for (const auto& line : sheet.lines) {
        GtkWidget* label = gtk_label_new(line.c_str());
        gtk_label_set_wrap(GTK_LABEL(label), TRUE);
        gtk_label_set_max_width_chars(GTK_LABEL(label), 36);
        gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
        gtk_box_append(GTK_BOX(card), label);
    }
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_box_set_homogeneous(GTK_BOX(row), TRUE);
    gtk_widget_add_css_class(row, "tsr-alert-buttons");
    gtk_box_append(GTK_BOX(card), row);
    for (const auto& text : sheet.buttons) {
        GtkWidget* button = gtk_button_new_with_label(text.c_str());
        gtk_widget_set_hexpand(button, TRUE);
        g_signal_connect(button, "clicked", G_CALLBACK(onClicked), this);
        gtk_box_append(GTK_BOX(row), button);
        buttons_.push_back(button);
    }
    gtk_overlay_add_overlay(overlay_, backdrop);
}

// The buttons carry a bare pointer to this sheet, so they are disconnected while root_ still holds
// them. The overlay is asked to remove the backdrop only if it is still its parent.
GtkChoiceSheet::~GtkChoiceSheet() {
    for (GtkWidget* button : buttons_) g_signal_handlers_disconnect_by_data(button, this);
    if (gtk_widget_get_parent(root_.get()) == GTK_WIDGET(overlay_)) gtk_overlay_remove_overlay(overlay_, root_.get());
}

// The answer is the button's label, so two buttons with the same text cannot be told apart by the
// receiver.
void GtkChoiceSheet::onClicked(GtkButton* button, gpointer data) {
    const char* label = gtk_button_get_label(button);
    std::weak_ptr<std::function<void(const std::string&)>> pressed = static_cast<GtkChoiceSheet*>(data)->pressed_;
    dispatchMain([pressed, title = std::string(label ? label : "")] {
        // The lock keeps the function alive for the whole call, even when the call ends the sheet
        // that owned it.
        if (auto answer = pressed.lock(); answer && *answer) (*answer)(title);
    });
}

// A null device takes both makers away again. The makers keep the bare device pointer, so that has
// to happen before the device is destroyed.
void installGtkSystemSheets(GtkDevice* device) {
    if (!device) return SystemSheets::setDisplays(nullptr, nullptr);
    SystemSheets::setDisplays(
        [device](AuthenticationPage page) -> std::shared_ptr<void> {
            auto shown = std::make_shared<GtkAuthenticationPage>(std::move(page), device->contentOverlay(),
                                                                 device->profile().statusBarHeight);
            shown->start();
            return shown;
        },
        [device](ChoiceSheet sheet) -> std::shared_ptr<void> {
            return std::make_shared<GtkChoiceSheet>(GTK_OVERLAY(device->contentOverlay()), std::move(sheet));
        });
}

}  // namespace platform
