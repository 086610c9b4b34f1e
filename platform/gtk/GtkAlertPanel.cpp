/*
 * Turns an alert into a tree of GTK widgets and carries the user's answer back to it. Typed text
 * stays in the entries until a button is pressed; then it is copied into the alert's fields and
 * the alert runs the matching action. Clicks and calls from code both go through press(), which
 * can end with this panel destroyed.
 */
#include "platform/gtk/GtkAlertPanel.h"

namespace platform {

// A new GTK widget has a floating reference; sinking it gives root_ a real one to hold. The other
// widgets belong to the tree below it, so entries_ and buttons_ are plain pointers.
GtkAlertPanel::GtkAlertPanel(std::shared_ptr<AlertController> alert)
    : alert_(std::move(alert)), root_(GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)))) {
    GtkWidget* backdrop = root_.get();
    gtk_widget_add_css_class(backdrop, "tsr-alert-backdrop");
    gtk_widget_set_hexpand(backdrop, TRUE);
    gtk_widget_set_vexpand(backdrop, TRUE);

    GtkWidget* card = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_widget_add_css_class(card, "tsr-alert-card");
    gtk_widget_set_halign(card, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(card, GTK_ALIGN_CENTER);
    // The card must take up the spare height for centring to work; otherwise the box would give it
    // just its natural height at the top.
    gtk_widget_set_vexpand(card, TRUE);
    gtk_widget_set_size_request(card, 270, -1);
    gtk_box_append(GTK_BOX(backdrop), card);

    auto addLabel = [card](const std::string& text, const char* cssClass) {
        if (text.empty()) return;
        GtkWidget* label = gtk_label_new(text.c_str());
        gtk_label_set_wrap(GTK_LABEL(label), TRUE);
        gtk_label_set_max_width_chars(GTK_LABEL(label), 32);
        gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
        gtk_widget_add_css_class(label, cssClass);
        gtk_box_append(GTK_BOX(card), label);
    };
    addLabel(alert_->title(), "tsr-alert-title");
    addLabel(alert_->message(), "tsr-alert-message");

    // Entries are added in the order of the alert's fields, since press() pairs the two lists by
    // index.
    for (const auto& field : alert_->textFields()) {
        GtkWidget* entry = gtk_entry_new();
        gtk_editable_set_text(GTK_EDITABLE(entry), field.text.c_str());
        gtk_box_append(GTK_BOX(card), entry);
        entries_.push_back(entry);
    }

    // Two buttons side by side, more stacked, as on the phone.
    const auto& actions = alert_->actions();
    GtkWidget* row = gtk_box_new(actions.size() == 2 ? GTK_ORIENTATION_HORIZONTAL : GTK_ORIENTATION_VERTICAL, 6);
    gtk_box_set_homogeneous(GTK_BOX(row), TRUE);
    gtk_widget_add_css_class(row, "tsr-alert-buttons");
    gtk_box_append(GTK_BOX(card), row);
    for (const auto& action : actions) {
        GtkWidget* button = gtk_button_new_with_label(action.title.c_str());
        gtk_widget_set_hexpand(button, TRUE);
        if (action.style == AlertController::Action::Style::Cancel) gtk_widget_add_css_class(button, "tsr-alert-cancel");
        if (action.style == AlertController::Action::Style::Destructive) gtk_widget_add_css_class(button, "destructive-action");
        g_signal_connect(button, "clicked", G_CALLBACK(onClicked), this);
        gtk_box_append(GTK_BOX(row), button);
        buttons_.push_back(button);
    }
    if (!entries_.empty()) gtk_widget_grab_focus(entries_.front());
}

// A button can outlive the panel, for instance while its own click is still being delivered, so
// its handler must not keep a pointer to the panel. The body runs before root_ is released, so the
// buttons still exist here.
GtkAlertPanel::~GtkAlertPanel() {
    for (GtkWidget* button : buttons_) g_signal_handlers_disconnect_by_data(button, this);
}

// Replaces the whole text of the entry; the alert's own field gets it at the next press().
bool GtkAlertPanel::typeText(const std::string& text) {
    if (entries_.empty()) return false;
    gtk_editable_set_text(GTK_EDITABLE(entries_.front()), text.c_str());
    return true;
}

bool GtkAlertPanel::press(const std::string& title) {
    auto& fields = alert_->textFields();
    // Copied before the action runs, so that its handler reads what the user typed.
    for (size_t i = 0; i < entries_.size() && i < fields.size(); ++i)
        fields[i].text = gtk_editable_get_text(GTK_EDITABLE(entries_[i]));
    auto alert = alert_;  // the handler may dismiss the alert and with it this panel
    return alert->tapButton(title);
}

// Buttons are told apart by title alone and tapButton takes the first match, so titles within one
// alert need to be distinct. Nothing may use data after press() returns, as the panel may be gone.
void GtkAlertPanel::onClicked(GtkButton* button, gpointer data) {
    const char* label = gtk_button_get_label(button);
    static_cast<GtkAlertPanel*>(data)->press(label ? label : "");
}

}  // namespace platform
