// The app's badge on the desktop: a red count in the window's corner, and the count in the window
// title, as a launcher shows an icon's badge; nothing for 0.
#pragma once
#include <gtk/gtk.h>

#include <string>

namespace platform {

class GtkBadgeView {
public:
    GtkBadgeView(GtkWindow* window, GtkWidget* overlay);
    ~GtkBadgeView();
    GtkBadgeView(const GtkBadgeView&) = delete;
    GtkBadgeView& operator=(const GtkBadgeView&) = delete;

    void setNumber(long number);
    GtkWidget* widget() const { return label_; }

private:
    GtkWindow* window_;
    GtkWidget* overlay_;
    GtkWidget* label_;  // inside the overlay
    std::string title_;
};

// A short visible shake of the widget (the desktop's vibration).
void shakeWidget(GtkWidget* widget);

}  // namespace platform
