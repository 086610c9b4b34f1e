// An alert drawn in the window: a dimmed backdrop over the content with a card holding the title,
// the message, the text fields and the buttons. Clicks and programmatic taps answer the same way.
#pragma once
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Alert.h"
#include "platform/GLibPtr.h"

namespace platform {

class GtkAlertPanel {
public:
    explicit GtkAlertPanel(std::shared_ptr<AlertController> alert);
    ~GtkAlertPanel();
    GtkAlertPanel(const GtkAlertPanel&) = delete;
    GtkAlertPanel& operator=(const GtkAlertPanel&) = delete;

    GtkWidget* widget() const { return root_.get(); }
    const std::shared_ptr<AlertController>& alert() const { return alert_; }

    // Types into the first text field; false when the alert has none.
    bool typeText(const std::string& text);
    // Presses the button with that title, as a click does; false when there is no such button.
    // The alert's handler may dismiss it, which destroys this panel before the call returns.
    bool press(const std::string& title);

private:
    static void onClicked(GtkButton* button, gpointer data);

    std::shared_ptr<AlertController> alert_;
    GObjectPtr<GtkWidget> root_;
    std::vector<GtkWidget*> entries_;  // widgets inside root_
    std::vector<GtkWidget*> buttons_;
};

}  // namespace platform
