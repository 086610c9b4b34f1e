// Draws a toast (platform::ToastView) in the window: the rounded box with its shadow and the
// message in its colours, at the toast's frame over the web view; a click on it is the tap.
// Toast texts are measured with the same font, so the box fits what is drawn.
#pragma once
#include <gtk/gtk.h>

#include <string>

#include "platform/Geometry.h"
#include "platform/ToastView.h"

namespace platform {

class GtkToastView {
public:
    // The widget that draws the toast (floating; its parent takes it).
    static GtkWidget* create(ToastView& toast);
    // The size a text needs in the system font of `fontSize`, word-wrapped within `maximum`.
    static Size measure(PangoContext* context, const std::string& text, double fontSize, Size maximum);
};

}  // namespace platform
