// A sheet drawn over the app in the window, shared by the in-app browser and the mail composer: a
// bar with buttons at its sides and a title, above the sheet's own content. It leaves the window
// with the object.
#pragma once
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/GLibPtr.h"
#include "platform/Geometry.h"

namespace platform {

class GtkSheetFrame {
public:
    // `overlay` is the window's overlay; `topInset` keeps the bar clear of the status bar.
    GtkSheetFrame(GtkWidget* overlay, double topInset, const char* cssClass);
    ~GtkSheetFrame();
    GtkSheetFrame(const GtkSheetFrame&) = delete;
    GtkSheetFrame& operator=(const GtkSheetFrame&) = delete;

    GtkWidget* root() const { return root_.get(); }
    // A button at the start or the end of the bar; a click runs `clicked` (which may end the sheet).
    GtkWidget* addButton(const std::string& title, bool atEnd, std::function<void()> clicked);
    void setTitle(const std::string& title);
    void setContent(GtkWidget* content);
    // The bar's background and the colour of its buttons and title.
    void setColors(const std::optional<Color>& bar, const std::optional<Color>& controls);

    // On screen over everything shown so far (fading in when animated), or out of sight: a tiny,
    // nearly transparent sheet that takes no input.
    void show(bool animated, bool invisibly = false);
    void hide();

    // The CSS of sheets, badges and the shake, once per display.
    static void installStyle();

private:
    GtkWidget* overlay_;
    GObjectPtr<GtkWidget> root_;
    GtkWidget* bar_ = nullptr;
    GtkWidget* title_ = nullptr;
    GtkWidget* content_ = nullptr;
    std::vector<GtkWidget*> buttons_;
    std::vector<std::unique_ptr<std::function<void()>>> handlers_;
    GObjectPtr<GtkCssProvider> colors_;
    guint fade_ = 0;
    bool shown_ = false;
};

}  // namespace platform
