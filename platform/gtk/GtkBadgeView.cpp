/*
 * Shows a count as a label over the window's content and in the window title, and shakes a widget
 * for a moment. Both rely on the style sheet that GtkSheetFrame installs.
 */
#include "platform/gtk/GtkBadgeView.h"

#include "platform/gtk/GtkSheetFrame.h"

namespace platform {

GtkBadgeView::GtkBadgeView(GtkWindow* window, GtkWidget* overlay)
    : window_(window), overlay_(overlay), label_(gtk_label_new("")) {
    GtkSheetFrame::installStyle();
    // Remembered once as the base for each later title; setNumber writes over a title set
    // elsewhere afterwards.
    const char* title = gtk_window_get_title(window_);
    title_ = title ? title : "";
    gtk_widget_add_css_class(label_, "tsr-badge");
    gtk_widget_set_halign(label_, GTK_ALIGN_END);
    gtk_widget_set_valign(label_, GTK_ALIGN_START);
    // Lets clicks in the corner pass through to the content below.
    gtk_widget_set_can_target(label_, FALSE);
    gtk_widget_set_visible(label_, FALSE);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), label_);
}

GtkBadgeView::~GtkBadgeView() {
    if (gtk_widget_get_parent(label_) == overlay_) gtk_overlay_remove_overlay(GTK_OVERLAY(overlay_), label_);
}

void GtkBadgeView::setNumber(long number) {
    const std::string text = std::to_string(number);
    gtk_label_set_text(GTK_LABEL(label_), text.c_str());
    gtk_widget_set_visible(label_, number != 0);
    // With the title "Mail", 3 gives "Mail (3)" and 0 restores "Mail".
    const std::string title = number != 0 ? title_ + " (" + text + ")" : title_;
    gtk_window_set_title(window_, title.c_str());
}

void shakeWidget(GtkWidget* widget) {
    GtkSheetFrame::installStyle();
    // Taking the class away first lets a second vibration restart the animation.
    gtk_widget_remove_css_class(widget, "tsr-shake");
    gtk_widget_add_css_class(widget, "tsr-shake");
    // Keeps the widget alive until the timer fires; the timer runs once and gives the reference
    // back.
    g_object_ref(widget);
    g_timeout_add(400, [](gpointer data) -> gboolean {
        auto* w = static_cast<GtkWidget*>(data);
        gtk_widget_remove_css_class(w, "tsr-shake");
        g_object_unref(w);
        return G_SOURCE_REMOVE;
    }, widget);
}

}  // namespace platform
