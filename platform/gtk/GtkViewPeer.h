// Mirrors one platform::View into GTK widgets: a fixed-position container placed at the view's
// frame inside its parent's container, following the view's visibility, opacity and background.
#pragma once
#include <gtk/gtk.h>

#include <memory>

#include "platform/GLibPtr.h"
#include "platform/View.h"

namespace platform {

class GtkViewPeer : public ViewPeer {
public:
    // The peer rendering `view`; made on first use, together with peers for the whole subtree.
    static std::shared_ptr<GtkViewPeer> attach(View& view);

    // Use attach(); public only so that make_shared can reach it. `content` (a web view's widget,
    // or null) is kept under the subviews and sized to the view's bounds.
    explicit GtkViewPeer(GtkWidget* content);
    ~GtkViewPeer() override;
    GtkViewPeer(const GtkViewPeer&) = delete;
    GtkViewPeer& operator=(const GtkViewPeer&) = delete;

    // The container that stands for the view in its parent.
    GtkWidget* widget() const { return container_.get(); }

    void viewChanged(View& view) override;
    void subviewsChanged(View& view) override;

    // Takes a widget out of whatever GTK parent it has.
    static void detachWidget(GtkWidget* widget);

private:
    void applyBackground(Color color);

    GObjectPtr<GtkWidget> container_;
    GtkWidget* content_ = nullptr;  // a child of container_
    GObjectPtr<GtkCssProvider> css_;
    Color background_ = Color::clear();
};

}  // namespace platform
