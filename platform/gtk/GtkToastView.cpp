/*
 * Paints a toast with Cairo and Pango in a GTK drawing area and turns a click on its box into the
 * toast's tap. The widget does not keep the toast alive: drawing and clicking each hold a weak
 * reference, and a callback that finds the toast gone does nothing. Measuring and drawing build
 * their text layout in one shared helper, so the wrapping agrees as long as both are given the
 * same font size and width.
 */
#include "platform/gtk/GtkToastView.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <pango/pangocairo.h>

#include "platform/GLibPtr.h"

namespace platform {
namespace {

// Room beside the box for its shadow (offset 4, radius 6).
constexpr int kShadowRoom = 12;

// Callback data on the heap, freed by the destroy notify it was registered with. The draw function
// and the click each get their own, since each notify deletes what it is given.
struct Drawn {
    std::weak_ptr<View> toast;
};

// The strong reference taken here ends on return, so the pointer holds only while another owner
// keeps the toast. Use it within the callback and never store it.
ToastView* toastOf(gpointer data) {
    auto view = static_cast<Drawn*>(data)->toast.lock();
    return static_cast<ToastView*>(view.get());
}

GObjectPtr<PangoLayout> layoutFor(PangoContext* context, const std::string& text, double fontSize, double width) {
    GObjectPtr<PangoLayout> layout(pango_layout_new(context));
    PangoFontDescription* font = pango_font_description_from_string("Sans");
    // An absolute size is in device units, not points, so it does not change with the screen's
    // font resolution. A size of 17 becomes 17 * 1024 = 17408 Pango units.
    pango_font_description_set_absolute_size(font, std::max(1.0, fontSize) * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font);
    pango_font_description_free(font);
    // The floor of 1 keeps a zero or negative width away from Pango, for which -1 means no
    // wrapping at all.
    pango_layout_set_width(layout.get(), static_cast<int>(std::max(1.0, width) * PANGO_SCALE));
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout.get(), PANGO_ALIGN_CENTER);
    pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
    return layout;
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    // A radius over half the shorter side would make the corner arcs overlap: a 100 by 30 box
    // asked for 40 gets 15, which gives it round ends.
    r = std::clamp(r, 0.0, std::min(w, h) / 2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -G_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, G_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, G_PI / 2, G_PI);
    cairo_arc(cr, x + r, y + r, r, G_PI, 3 * G_PI / 2);
    cairo_close_path(cr);
}

void draw(GtkDrawingArea* area, cairo_t* cr, int, int, gpointer data) {
    ToastView* toast = toastOf(data);
    if (!toast) return;
    const ToastStyle& s = toast->style();
    const Rect f = toast->frame();
    // The shadow: the box's shape offset and spread over its radius in fading rings.
    const int rings = std::max(1, static_cast<int>(s.shadowRadius));
    // With a radius of 6, i runs from 6 to 1 and spread from 3 down to -2. The rings overlap in
    // the middle, so the shadow is darkest there and fades outwards.
    for (int i = rings; i >= 1; --i) {
        const double spread = i - rings / 2.0;
        roundedRect(cr, s.shadowOffset.width - spread / 2, s.shadowOffset.height - spread / 2, f.width + spread,
                    f.height + spread, s.cornerRadius + spread / 2);
        // Each ring carries a share of the opacity: 0.3 over 6 rings is 0.3 / 7, about 0.043.
        // Stacked, they stay below the 0.3 asked for.
        cairo_set_source_rgba(cr, 0, 0, 0, s.shadowOpacity / (rings + 1));
        cairo_fill(cr);
    }
    roundedRect(cr, 0, 0, f.width, f.height, s.cornerRadius);
    const Color& bg = s.backgroundColor;
    cairo_set_source_rgba(cr, bg.red, bg.green, bg.blue, bg.alpha);
    cairo_fill(cr);

    const Rect label = toast->labelFrame();
    auto layout = layoutFor(gtk_widget_get_pango_context(GTK_WIDGET(area)), toast->message(), s.textSize, label.width);
    cairo_save(cr);
    // A text taller than its label is cut off here instead of running over the box's edge; the
    // save and restore keep this clip to the text.
    cairo_rectangle(cr, label.x, label.y, label.width, label.height);
    cairo_clip(cr);
    const Color& fg = s.textColor;
    cairo_set_source_rgba(cr, fg.red, fg.green, fg.blue, fg.alpha);
    cairo_move_to(cr, label.x, label.y);
    pango_cairo_show_layout(cr, layout.get());
    cairo_restore(cr);
}

void onReleased(GtkGestureClick* gesture, int, double x, double y, gpointer data) {
    ToastView* toast = toastOf(data);
    if (!toast) return;
    const Rect f = toast->frame();
    if (x > f.width || y > f.height) return;  // on the shadow
    // Claiming the click keeps gestures on the widgets around the toast from acting on it too.
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
    toast->tap();
}

void forget(gpointer data, GClosure*) { std::unique_ptr<Drawn> gone(static_cast<Drawn*>(data)); }

}  // namespace

GtkWidget* GtkToastView::create(ToastView& toast) {
    GtkWidget* area = gtk_drawing_area_new();
    gtk_widget_add_css_class(area, "tsr-toast");
    const Rect f = toast.frame();
    // The frame is rounded up before the shadow's room is added, so a width of 120.4 gives 121 +
    // 12 = 133 and the box is never cut.
    gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(area), static_cast<int>(std::ceil(f.width)) + kShadowRoom);
    gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(area), static_cast<int>(std::ceil(f.height)) + kShadowRoom);
    auto drawData = std::make_unique<Drawn>(Drawn{toast.weak_from_this()});
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area), draw, drawData.release(),
                                   [](gpointer d) { std::unique_ptr<Drawn> gone(static_cast<Drawn*>(d)); });
    GtkGesture* click = gtk_gesture_click_new();
    auto clickData = std::make_unique<Drawn>(Drawn{toast.weak_from_this()});
    g_signal_connect_data(click, "released", G_CALLBACK(onReleased), clickData.release(), forget, GConnectFlags(0));
    // The widget takes over the gesture, so it is not released here.
    gtk_widget_add_controller(area, GTK_EVENT_CONTROLLER(click));
    return area;
}

Size GtkToastView::measure(PangoContext* context, const std::string& text, double fontSize, Size maximum) {
    auto layout = layoutFor(context, text, fontSize, maximum.width);
    PangoRectangle ink{}, logical{};
    pango_layout_get_pixel_extents(layout.get(), &ink, &logical);
    // The logical size counts full line heights, which the ink size leaves out. Capping it at the
    // maximum means a long text is clipped when drawn, not shrunk.
    return {std::min(maximum.width, std::ceil(static_cast<double>(logical.width))),
            std::min(maximum.height, std::ceil(static_cast<double>(logical.height)))};
}

}  // namespace platform
