// The status bar drawn at the top of the phone window: the time, the network and the battery, in
// dark or light content; it really hides and shows, and a click on it is the status-bar tap.
#pragma once
#include <gtk/gtk.h>

#include <memory>

#include "platform/GLibPtr.h"
#include "platform/StatusBar.h"

namespace platform {

class GtkStatusBarView : public StatusBar {
public:
    explicit GtkStatusBarView(Device& device);
    ~GtkStatusBarView() override;

    // The bar's widget, to be laid over the top of the window's content.
    GtkWidget* widget() const { return bar_.get(); }
    // Takes the height and battery of the device's profile, and the network's state.
    void refresh();
    // The network activity indicator beside the network.
    void setActivityVisible(bool visible);
    bool activityVisible() const;

protected:
    void appearanceChanged() override;
    void scrolledToTop(ScrollView& view) override;

private:
    static void onPressed(GtkGestureClick* gesture, int presses, double x, double y, gpointer data);

    GObjectPtr<GtkWidget> bar_;
    GtkWidget* clock_ = nullptr;
    GtkWidget* activity_ = nullptr;
    GtkWidget* network_ = nullptr;
    GtkWidget* batteryText_ = nullptr;
    GtkWidget* batteryLevel_ = nullptr;
    guint clockSource_ = 0;
    std::shared_ptr<void> networkObservation_;
};

}  // namespace platform
