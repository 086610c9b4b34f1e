/*
 * Shows a mail draft in a sheet frame and passes the user's decision to the MailComposer base:
 * Cancel finishes with false, Send with true. The content is built once, in the constructor, from
 * the draft the base holds. To hand the draft over, the writer turns it into a file, which the
 * device then opens like any external URL.
 */
#include "platform/gtk/GtkMailSheet.h"

#include <webkit/webkit.h>

#include "platform/Device.h"
#include "platform/Log.h"

namespace platform {
namespace {
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    // The separator is added only once there is text before it, so "a" and "b" give "a, b" and an
    // empty list gives an empty string.
    for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
}

void addField(GtkWidget* box, const char* name, const std::string& value) {
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_widget_add_css_class(row, "tsr-mail-field");
    GtkWidget* label = gtk_label_new(name);
    gtk_widget_add_css_class(label, "tsr-mail-field-name");
    // A plain label does not read markup, so names and addresses with angle brackets or ampersands
    // appear as written.
    GtkWidget* text = gtk_label_new(value.c_str());
    gtk_label_set_wrap(GTK_LABEL(text), TRUE);
    gtk_label_set_selectable(GTK_LABEL(text), TRUE);
    gtk_label_set_xalign(GTK_LABEL(text), 0);
    gtk_widget_set_hexpand(text, TRUE);
    gtk_box_append(GTK_BOX(row), label);
    gtk_box_append(GTK_BOX(row), text);
    gtk_box_append(GTK_BOX(box), row);
}
}  // namespace

GtkMailSheet::GtkMailSheet(MailDraft draft, MailMessageWriter writer, GtkWidget* overlay, double topInset)
    : MailComposer(std::move(draft), std::move(writer)),
      frame_(std::make_unique<GtkSheetFrame>(overlay, topInset, "tsr-mail-sheet")) {
    frame_->addButton("Cancel", false, [this] { finish(false); });
    GtkWidget* send = frame_->addButton("Send", true, [this] { finish(true); });
    gtk_widget_add_css_class(send, "tsr-sheet-title");
    // The parameter named draft hides the method and was moved into the base above, so the text
    // must be read through this->draft().
    frame_->setTitle(this->draft().subject.empty() ? "New Message" : this->draft().subject);
    frame_->setContent(buildContent());
}

GtkMailSheet::~GtkMailSheet() = default;

GtkWidget* GtkMailSheet::buildContent() {
    const MailDraft& d = draft();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // To and Subject are shown even when empty, while Cc and Bcc appear only when they have
    // recipients.
    addField(box, "To:", joined(d.to));
    if (!d.cc.empty()) addField(box, "Cc:", joined(d.cc));
    if (!d.bcc.empty()) addField(box, "Bcc:", joined(d.bcc));
    addField(box, "Subject:", d.subject);

    GtkWidget* body = nullptr;
    if (d.isHtml) {
        // The page's HTML is shown, never run: no scripts in the preview.
        WebKitSettings* settings = webkit_settings_new();
        webkit_settings_set_enable_javascript(settings, FALSE);
        // The settings go in at construction, so scripting is already off when the HTML is loaded.
        // The view keeps its own reference, and ours is released next.
        body = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings, nullptr));
        g_object_unref(settings);
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(body), d.body.c_str(), "about:blank");
    } else {
        GtkWidget* text = gtk_label_new(d.body.c_str());
        gtk_label_set_wrap(GTK_LABEL(text), TRUE);
        gtk_label_set_selectable(GTK_LABEL(text), TRUE);
        gtk_label_set_xalign(GTK_LABEL(text), 0);
        gtk_label_set_yalign(GTK_LABEL(text), 0);
        gtk_widget_add_css_class(text, "tsr-mail-body");
        // A label cannot scroll by itself, so long plain text needs this window; the web view
        // scrolls its own content.
        body = gtk_scrolled_window_new();
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(body), text);
    }
    // The body takes the spare height, which leaves the attachment lines below it at their natural
    // size.
    gtk_widget_set_vexpand(body, TRUE);
    gtk_box_append(GTK_BOX(box), body);

    for (const auto& attachment : d.attachments) {
        // Sizes are in units of 1000, so 1500000 bytes reads 1.5 MB; the string is allocated by
        // GLib and freed by GCharPtr.
        GCharPtr size(g_format_size(attachment.data.size()));
        GtkWidget* item = gtk_label_new((attachment.name + " — " + size.get()).c_str());
        gtk_label_set_xalign(GTK_LABEL(item), 0);
        gtk_widget_add_css_class(item, "tsr-mail-attachment");
        gtk_box_append(GTK_BOX(box), item);
    }
    return box;
}

bool GtkMailSheet::handOver() {
    // Having no writer and a writer that returns no path end the same way: false, with nothing
    // opened.
    auto path = writer() ? writer()(draft()) : std::nullopt;
    if (!path) return false;
    // The file's type (message/rfc822) picks the desktop's mail program.
    Device::current().openExternalURL(Url::fileURLWithPath(*path));
    // Means the file was written and its opening requested, not that the mail was sent.
    return true;
}

}  // namespace platform
