/*
 * Lays a full-window sheet over the app: a vertical box with a title bar on top and one content
 * widget below it. The frame holds its own reference to the root box, so the sheet can be built
 * before it is shown and survives being taken off the overlay. Button clicks and the fade timer
 * come back through raw pointers into this object, so the destructor stops both before the members
 * go. Colours come from a style shared by the display, with an optional provider on top for a
 * single sheet's bar, title and buttons.
 */
#include "platform/gtk/GtkSheetFrame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace platform {
namespace {
constexpr const char* kStyle = R"css(
.tsr-sheet { background-color: #ffffff; }
.tsr-sheet-bar { background-color: rgba(248, 248, 248, 0.98); border-bottom: 1px solid rgba(0, 0, 0, 0.15);
                 min-height: 44px; padding-left: 8px; padding-right: 8px; }
.tsr-sheet-bar button { background: none; border: none; box-shadow: none; color: #007aff; font-size: 16px; }
.tsr-sheet-title { font-weight: bold; font-size: 15px; }
.tsr-mail-field { border-bottom: 1px solid rgba(0, 0, 0, 0.1); padding: 8px 12px; }
.tsr-mail-field-name { color: #8e8e93; }
.tsr-mail-body { padding: 12px; }
.tsr-mail-attachment { background-color: #f2f2f7; border-radius: 8px; padding: 6px 10px; margin: 4px 12px; }
.tsr-badge { background-color: #ff3b30; color: #ffffff; border-radius: 11px; min-width: 22px; min-height: 22px;
             font-weight: bold; font-size: 13px; padding: 0 6px; margin: 12px; }
@keyframes tsr-shake { 0% { transform: translateX(0); } 20% { transform: translateX(-10px); }
                       40% { transform: translateX(10px); } 60% { transform: translateX(-10px); }
                       80% { transform: translateX(10px); } 100% { transform: translateX(0); } }
.tsr-shake { animation: tsr-shake 0.3s linear; }
)css";

// Scales each component from the 0 to 1 range to 0 to 255 with rounding: 0.2 becomes 51, and 0.5,
// which is 127.5, becomes 128. Only red, green and blue are written.
std::string cssColor(const Color& c) {
    char text[48];
    snprintf(text, sizeof text, "rgb(%d, %d, %d)", static_cast<int>(std::lround(c.red * 255)),
             static_cast<int>(std::lround(c.green * 255)), static_cast<int>(std::lround(c.blue * 255)));
    return text;
}

// The data points at a std::function owned by the frame's handlers_, so it is valid only while the
// frame lives.
void onButtonClicked(GtkButton*, gpointer data) {
    // A copy: the handler may end the sheet, and this frame with it.
    auto clicked = *static_cast<std::function<void()>*>(data);
    clicked();
}
}  // namespace

// Needs an open default display. Later calls do nothing, so each sheet can call it from its
// constructor.
void GtkSheetFrame::installStyle() {
    static std::once_flag once;
    std::call_once(once, [] {
        GtkCssProvider* provider = gtk_css_provider_new();
        gtk_css_provider_load_from_data(provider, kStyle, -1);
        gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(provider),
                                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(provider);  // the display keeps it
    });
}

// The box is created floating; sinking that reference makes root_ a real owner, so the overlay can
// drop the sheet without destroying it. A negative topInset counts as 0.
GtkSheetFrame::GtkSheetFrame(GtkWidget* overlay, double topInset, const char* cssClass)
    : overlay_(overlay), root_(GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)))) {
    installStyle();
    GtkWidget* root = root_.get();
    gtk_widget_add_css_class(root, "tsr-sheet");
    gtk_widget_add_css_class(root, cssClass);
    gtk_widget_set_hexpand(root, TRUE);
    gtk_widget_set_vexpand(root, TRUE);

    bar_ = gtk_center_box_new();
    gtk_widget_add_css_class(bar_, "tsr-sheet-bar");
    gtk_widget_set_margin_top(bar_, std::max(0, static_cast<int>(std::lround(topInset))));
    title_ = gtk_label_new("");
    gtk_label_set_ellipsize(GTK_LABEL(title_), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_max_width_chars(GTK_LABEL(title_), 24);
    gtk_widget_add_css_class(title_, "tsr-sheet-title");
    gtk_center_box_set_center_widget(GTK_CENTER_BOX(bar_), title_);
    gtk_box_append(GTK_BOX(root), bar_);
}

// Hiding comes first because it also stops the fade timer, whose callback uses this object. The
// click handlers are then cut while the functions they point to still exist, in case a button
// outlives the frame.
GtkSheetFrame::~GtkSheetFrame() {
    hide();
    for (GtkWidget* button : buttons_)
        g_signal_handlers_disconnect_matched(button, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                             reinterpret_cast<gpointer>(onButtonClicked), nullptr);
}

GtkWidget* GtkSheetFrame::addButton(const std::string& title, bool atEnd, std::function<void()> clicked) {
    GtkWidget* button = gtk_button_new_with_label(title.c_str());
    // Each function sits in its own allocation: the signal keeps its address, which must not move
    // when the vector grows.
    handlers_.push_back(std::make_unique<std::function<void()>>(std::move(clicked)));
    g_signal_connect(button, "clicked", G_CALLBACK(onButtonClicked), handlers_.back().get());
    if (atEnd)
        gtk_center_box_set_end_widget(GTK_CENTER_BOX(bar_), button);
    else
        gtk_center_box_set_start_widget(GTK_CENTER_BOX(bar_), button);
    buttons_.push_back(button);
    // A button added after setColors gets the sheet's colours here; the earlier ones got them
    // there.
    if (colors_) gtk_style_context_add_provider(gtk_widget_get_style_context(button), GTK_STYLE_PROVIDER(colors_.get()),
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    return button;
}

void GtkSheetFrame::setTitle(const std::string& title) { gtk_label_set_text(GTK_LABEL(title_), title.c_str()); }

// Takes the place of any earlier content, which the box then releases. The content must not be
// null, and it expands to fill the space under the bar.
void GtkSheetFrame::setContent(GtkWidget* content) {
    if (content_) gtk_box_remove(GTK_BOX(root_.get()), content_);
    content_ = content;
    gtk_widget_set_vexpand(content_, TRUE);
    gtk_box_append(GTK_BOX(root_.get()), content_);
}

// A colour that is not given leaves its rule out, so the shared style still applies to that part.
// With neither given nothing changes.
void GtkSheetFrame::setColors(const std::optional<Color>& bar, const std::optional<Color>& controls) {
    std::string css;
    if (bar) css += ".tsr-sheet-bar { background-color: " + cssColor(*bar) + "; }\n";
    if (controls) css += "button, label { color: " + cssColor(*controls) + "; }\n";
    if (css.empty()) return;
    colors_.reset(gtk_css_provider_new());
    gtk_css_provider_load_from_data(colors_.get(), css.c_str(), -1);
    // Only these widgets: the page in the sheet keeps its own colours.
    std::vector<GtkWidget*> styled{bar_, title_};
    styled.insert(styled.end(), buttons_.begin(), buttons_.end());
    // The provider is attached to each widget by itself, since one added to a style context does
    // not reach its children. The priority one above the shared style's makes these colours win
    // whatever the selectors are.
    for (GtkWidget* widget : styled)
        gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(colors_.get()),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

// Does nothing while the sheet is already shown. An invisible sheet is shrunk to a 1 by 1 request
// in the top corner, clipped, nearly transparent and closed to clicks and focus; it skips the
// fade, which would bring it to full opacity.
void GtkSheetFrame::show(bool animated, bool invisibly) {
    if (shown_) return;
    shown_ = true;
    GtkWidget* root = root_.get();
    if (invisibly) {
        gtk_widget_set_hexpand(root, FALSE);
        gtk_widget_set_vexpand(root, FALSE);
        gtk_widget_set_halign(root, GTK_ALIGN_START);
        gtk_widget_set_valign(root, GTK_ALIGN_START);
        gtk_widget_set_size_request(root, 1, 1);
        gtk_widget_set_overflow(root, GTK_OVERFLOW_HIDDEN);
        gtk_widget_set_opacity(root, 0.05);
        gtk_widget_set_can_target(root, FALSE);
        gtk_widget_set_can_focus(root, FALSE);
    }
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), root);
    // An overlay child is measured by its own size: clip it to the window's.
    gtk_overlay_set_clip_overlay(GTK_OVERLAY(overlay_), root, TRUE);
    if (!animated || invisibly) return;
    gtk_widget_set_opacity(root, 0);
    // Adds 0.08 of opacity about every 16 ms, so the sheet is opaque on the 13th step, after
    // roughly 0.2 seconds. The callback holds a bare pointer, which is why hide() must remove the
    // timer.
    fade_ = g_timeout_add(16, [](gpointer data) -> gboolean {
        auto* self = static_cast<GtkSheetFrame*>(data);
        double opacity = std::min(1.0, gtk_widget_get_opacity(self->root_.get()) + 0.08);
        gtk_widget_set_opacity(self->root_.get(), opacity);
        if (opacity < 1.0) return G_SOURCE_CONTINUE;
        // The source ends with this return; a stale id would make hide() try to remove a source
        // that no longer exists.
        self->fade_ = 0;
        return G_SOURCE_REMOVE;
    }, this);
}

// May be called at any time and more than once. The timer is stopped before the shown_ check, and
// the parent check covers an overlay that has already let go of the sheet. root_ keeps the widget
// alive afterwards.
void GtkSheetFrame::hide() {
    if (fade_) g_source_remove(fade_);
    fade_ = 0;
    if (!shown_) return;
    shown_ = false;
    if (gtk_widget_get_parent(root_.get()) == overlay_) gtk_overlay_remove_overlay(GTK_OVERLAY(overlay_), root_.get());
}

}  // namespace platform
