/*
 * Turns each long-press recogniser into a GTK drag gesture with a timer. The start of a press sets
 * the timer, and moving too far or letting go stops it; if it runs out, the gesture claims the
 * press and the claim is counted. Timers and signal handlers hold plain pointers to the Press
 * objects, so the destructor must silence both before those are freed.
 */
#include "platform/gtk/GtkLongPressPeer.h"

#include <cmath>

#include "platform/GLibPtr.h"

namespace platform {

// Kept behind a unique_ptr so that its address stays the same when the vector grows.
struct GtkLongPressPeer::Press {
    GtkLongPressPeer* owner = nullptr;
    View::LongPress recognizer;
    GObjectPtr<GtkGesture> gesture;  // our reference; the widget holds another as its controller
    guint timer = 0;

    void cancelTimer() {
        if (timer) g_source_remove(timer);
        timer = 0;
    }
};

namespace {

using Press = GtkLongPressPeer::Press;

gboolean onHeld(gpointer data) {
    auto* press = static_cast<Press*>(data);
    // The source ends with this call, so its id is forgotten first; cancelTimer must not remove an
    // id that is no longer valid.
    press->timer = 0;
    // Held long enough: the press is ours, the web view sees it cancelled.
    gtk_gesture_set_state(press->gesture.get(), GTK_EVENT_SEQUENCE_CLAIMED);
    return G_SOURCE_REMOVE;
}

void onBegin(GtkGestureDrag*, double, double, gpointer data) {
    auto* press = static_cast<Press*>(data);
    press->cancelTimer();
    // The duration is in seconds and the timer wants milliseconds: 0.5 becomes 500.
    press->timer = g_timeout_add(static_cast<guint>(std::lround(press->recognizer.minimumPressDuration * 1000.0)),
                                 onHeld, press);
}

void onUpdate(GtkGestureDrag*, double dx, double dy, gpointer data) {
    auto* press = static_cast<Press*>(data);
    // The offsets count from where the press began: 6 across and 8 down is a distance of 10, which
    // an allowance of 10 still permits. Once stopped, the timer is not restarted by moving back.
    if (std::hypot(dx, dy) > press->recognizer.allowableMovement) press->cancelTimer();
}

void onEnd(GtkGestureDrag*, double, double, gpointer data) { static_cast<Press*>(data)->cancelTimer(); }

}  // namespace

GtkLongPressPeer::GtkLongPressPeer(GtkWidget* webViewWidget) : widget_(webViewWidget) {}

GtkLongPressPeer::~GtkLongPressPeer() {
    for (auto& press : presses_) {
        press->cancelTimer();
        // The widget may already be gone with its web view; the gesture is still ours to quieten.
        g_signal_handlers_disconnect_by_data(press->gesture.get(), press.get());
    }
}

void GtkLongPressPeer::viewChanged(View& view) {
    const auto& wanted = view.longPressRecognizers();
    // Carries on after those already installed: with one in place and three wanted, it adds the
    // second and third. Each Press keeps the copy of the recogniser taken here.
    while (presses_.size() < wanted.size()) {
        auto press = std::make_unique<Press>();
        press->owner = this;
        press->recognizer = wanted[presses_.size()];
        press->gesture.reset(GTK_GESTURE(gtk_gesture_drag_new()));
        // Capture phase: the press is seen before the web view handles it.
        gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(press->gesture.get()), GTK_PHASE_CAPTURE);
        g_signal_connect(press->gesture.get(), "drag-begin", G_CALLBACK(onBegin), press.get());
        g_signal_connect(press->gesture.get(), "drag-update", G_CALLBACK(onUpdate), press.get());
        g_signal_connect(press->gesture.get(), "drag-end", G_CALLBACK(onEnd), press.get());
        g_signal_connect_swapped(press->gesture.get(), "sequence-state-changed",
                                 G_CALLBACK(+[](Press* p, GdkEventSequence*, GtkEventSequenceState state) {
                                     if (state == GTK_EVENT_SEQUENCE_CLAIMED) ++p->owner->claimed_;
                                 }),
                                 press.get());
        // Adding a controller gives the widget a reference, so an extra one is taken and
        // press->gesture keeps its own.
        gtk_widget_add_controller(widget_, GTK_EVENT_CONTROLLER(g_object_ref(press->gesture.get())));
        presses_.push_back(std::move(press));
    }
}

}  // namespace platform
