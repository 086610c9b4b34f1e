// Renders the long-press recognisers of a web view's content view on WebKitGTK: a press held for the
// recogniser's duration, without moving further than its allowance, is claimed from the web view
// (so the page's own long-press behaviour does not start).
#pragma once
#include <gtk/gtk.h>

#include <memory>
#include <vector>

#include "platform/View.h"

namespace platform {

class GtkLongPressPeer : public ViewPeer {
public:
    explicit GtkLongPressPeer(GtkWidget* webViewWidget);
    ~GtkLongPressPeer() override;

    void viewChanged(View& view) override;
    void subviewsChanged(View&) override {}

    // Presses claimed so far (for tests).
    int claimedPresses() const { return claimed_; }
    size_t installedRecognizers() const { return presses_.size(); }

    struct Press;  // one installed recogniser and its running press

private:
    GtkWidget* widget_;  // owned by the web view, which outlives its content view
    std::vector<std::unique_ptr<Press>> presses_;
    int claimed_ = 0;
};

}  // namespace platform
