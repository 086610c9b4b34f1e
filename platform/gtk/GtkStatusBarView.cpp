/*
 * Draws a phone-like status bar from GTK labels and boxes and keeps it up to date. A timer and the
 * network observer both lead to refresh(), which reads the time, network and device profile afresh
 * and writes them into the widgets. Visibility and light or dark content come from the StatusBar
 * base through appearanceChanged(), and a click goes back to the base as tap(). The timer holds a
 * bare pointer to the view, so the destructor has to remove it.
 */
#include "platform/gtk/GtkStatusBarView.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <string>

#include "platform/Device.h"
#include "platform/NetworkMonitor.h"
#include "platform/gtk/GtkWebView.h"

namespace platform {
namespace {

// Rounds to whole pixels with halves going up, so 10.5 gives 11, and turns negative sizes into 0,
// since GTK reads -1 in a size request as unset.
int pixels(double points) { return std::max(0, static_cast<int>(std::lround(points))); }

// The checks run from general to specific: unreachable or unknown flags give "No Service", and a
// reachable network without the WWAN flag is "Wi-Fi". On a mobile network "NR" anywhere in the
// radio's name gives "5G", any other unmatched name falls through to "3G", and no name at all
// gives "Cellular".
std::string networkText(NetworkMonitor& network) {
    auto flags = network.flags().value_or(0);
    if (!(flags & reachability::kReachable)) return "No Service";
    if (!(flags & reachability::kIsWWAN)) return "Wi-Fi";
    auto radio = network.radioAccessTechnology().value_or("");
    const std::string prefix = "CTRadioAccessTechnology";
    if (radio == prefix + "LTE") return "LTE";
    if (radio == prefix + "GPRS" || radio == prefix + "Edge") return "E";
    if (!radio.empty() && radio.find("NR") != std::string::npos) return "5G";
    return radio.empty() ? "Cellular" : "3G";
}

}  // namespace

// Every label has to exist before the refresh() and appearanceChanged() calls at the end, because
// both write to the widgets without checking them.
GtkStatusBarView::GtkStatusBarView(Device& device)
    : StatusBar(device), bar_(GTK_WIDGET(g_object_ref_sink(gtk_center_box_new()))) {
    GtkWidget* bar = bar_.get();
    gtk_widget_add_css_class(bar, "tsr-status-bar");
    gtk_widget_set_valign(bar, GTK_ALIGN_START);
    gtk_widget_set_halign(bar, GTK_ALIGN_FILL);

    clock_ = gtk_label_new("");
    gtk_widget_add_css_class(clock_, "tsr-status-clock");
    gtk_widget_set_margin_start(clock_, 28);
    gtk_center_box_set_start_widget(GTK_CENTER_BOX(bar), clock_);

    GtkWidget* right = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_widget_set_margin_end(right, 20);
    // The network activity indicator: a spinner beside the network, shown while requests run.
    activity_ = gtk_spinner_new();
    gtk_widget_add_css_class(activity_, "tsr-status-activity");
    gtk_widget_set_visible(activity_, FALSE);
    gtk_box_append(GTK_BOX(right), activity_);
    network_ = gtk_label_new("");
    gtk_widget_add_css_class(network_, "tsr-status-network");
    gtk_box_append(GTK_BOX(right), network_);
    batteryText_ = gtk_label_new("");
    gtk_widget_add_css_class(batteryText_, "tsr-status-battery-text");
    gtk_box_append(GTK_BOX(right), batteryText_);
    GtkWidget* battery = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_add_css_class(battery, "tsr-status-battery");
    gtk_widget_set_valign(battery, GTK_ALIGN_CENTER);
    gtk_widget_set_size_request(battery, 25, 12);
    batteryLevel_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_add_css_class(batteryLevel_, "tsr-status-battery-level");
    gtk_box_append(GTK_BOX(battery), batteryLevel_);
    gtk_box_append(GTK_BOX(right), battery);
    gtk_center_box_set_end_widget(GTK_CENTER_BOX(bar), right);

    // A click on the bar is the user's tap on it.
    GtkGesture* click = gtk_gesture_click_new();
    g_signal_connect(click, "pressed", G_CALLBACK(onPressed), this);
    // The bar takes ownership of the gesture here, so it is not released separately.
    gtk_widget_add_controller(bar, GTK_EVENT_CONTROLLER(click));

    // The clock shows minutes only; checking every 15 seconds keeps it at most about that far
    // behind. The same tick picks up changes to the battery level and bar height in the profile.
    clockSource_ = g_timeout_add_seconds(
        15,
        [](gpointer data) -> gboolean {
            static_cast<GtkStatusBarView*>(data)->refresh();
            return G_SOURCE_CONTINUE;
        },
        this);
    networkObservation_ = device.network().observe([this] { refresh(); });
    refresh();
    appearanceChanged();
}

GtkStatusBarView::~GtkStatusBarView() {
    if (clockSource_) g_source_remove(clockSource_);
}

// Claiming the sequence keeps the press from also being handled by other gestures that compete for
// it.
void GtkStatusBarView::onPressed(GtkGestureClick* gesture, int, double, double, gpointer data) {
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
    static_cast<GtkStatusBarView*>(data)->tap();
}

// Safe to repeat, as it sets everything from current values and keeps no state of its own.
void GtkStatusBarView::refresh() {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char text[8];
    std::strftime(text, sizeof text, "%H:%M", &local);
    gtk_label_set_text(GTK_LABEL(clock_), text);
    gtk_label_set_text(GTK_LABEL(network_), networkText(device().network()).c_str());
    // A level outside 0 to 1 is clamped first. At 0.5 the text reads "50%" and the fill is 21 *
    // 0.5 = 10.5, rounded to 11 pixels; at 0 the fill still keeps 1 pixel.
    const double level = std::clamp(device().profile().batteryLevel, 0.0, 1.0);
    gtk_label_set_text(GTK_LABEL(batteryText_), (std::to_string(pixels(level * 100)) + "%").c_str());
    gtk_widget_set_size_request(batteryLevel_, std::max(1, pixels(21 * level)), -1);
    gtk_widget_set_size_request(bar_.get(), -1, pixels(device().profile().statusBarHeight));
}

// Adds one of the two style classes and removes the other each time, so the bar never carries
// both. Any style other than light content counts as dark.
void GtkStatusBarView::appearanceChanged() {
    GtkWidget* bar = bar_.get();
    gtk_widget_set_visible(bar, !isHidden());
    const bool light = style() == kStyleLightContent;
    if (light) {
        gtk_widget_add_css_class(bar, "tsr-status-light");
        gtk_widget_remove_css_class(bar, "tsr-status-dark");
    } else {
        gtk_widget_add_css_class(bar, "tsr-status-dark");
        gtk_widget_remove_css_class(bar, "tsr-status-light");
    }
}

// Does nothing when the scroll view's parent is not a GtkWebView.
void GtkStatusBarView::scrolledToTop(ScrollView& view) {
    // The web view's scroll view stands for the page's own scrolling.
    if (auto* web = dynamic_cast<GtkWebView*>(view.superview().get()))
        web->runPageScript("window.scrollTo({top: 0, behavior: 'smooth'})", {});
}

// The spinner is stopped as well as hidden, so it does not keep animating unseen.
void GtkStatusBarView::setActivityVisible(bool visible) {
    gtk_spinner_set_spinning(GTK_SPINNER(activity_), visible);
    gtk_widget_set_visible(activity_, visible);
}

// Reads the spinner's own visible flag, so it can be true while the whole bar is hidden.
bool GtkStatusBarView::activityVisible() const { return gtk_widget_get_visible(activity_); }

}  // namespace platform
