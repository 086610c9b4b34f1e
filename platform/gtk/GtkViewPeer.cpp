/*
 * Keeps a tree of GTK containers in step with a tree of views. attach() makes a view's peer, gives
 * it the view's state and then its subviews, for which it calls attach() again, so one call builds
 * the whole subtree; viewChanged() and subviewsChanged() also carry later changes. A GTK widget
 * can have only one parent, so a widget is taken out of its old parent before it is put into a new
 * one.
 */
#include "platform/gtk/GtkViewPeer.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_set>

#include "platform/Log.h"
#include "platform/gtk/GtkToastView.h"
#include "platform/gtk/GtkWebView.h"

namespace platform {
namespace {

// Rounds to the nearest pixel, halves away from zero: 10.5 gives 11. Negative sizes become 0,
// since GTK reads a request of -1 as no request.
int pixels(double points) { return std::max(0, static_cast<int>(std::lround(points))); }

}  // namespace

std::shared_ptr<GtkViewPeer> GtkViewPeer::attach(View& view) {
    // A peer that exists is returned as it is, without a refresh from the view.
    if (auto existing = std::dynamic_pointer_cast<GtkViewPeer>(view.peer())) return existing;
    GtkWidget* content = nullptr;
    if (auto* web = dynamic_cast<GtkWebView*>(&view))
        content = web->widget();
    else if (auto* toast = dynamic_cast<ToastView*>(&view))
        content = GtkToastView::create(*toast);
    auto peer = std::make_shared<GtkViewPeer>(content);
    view.setPeer(peer);
    peer->viewChanged(view);
    peer->subviewsChanged(view);
    return peer;
}

// A new widget's reference is floating; sinking it makes it ours, so the container survives being
// taken out of a parent.
GtkViewPeer::GtkViewPeer(GtkWidget* content) : container_(GTK_WIDGET(g_object_ref_sink(gtk_fixed_new()))) {
    gtk_widget_add_css_class(container_.get(), "tsr-view");
    if (content) {
        // A web view's widget may still sit in an earlier container, and gtk_fixed_put() needs a
        // widget without a parent.
        detachWidget(content);
        content_ = content;
        gtk_fixed_put(GTK_FIXED(container_.get()), content_, 0, 0);
    }
}

GtkViewPeer::~GtkViewPeer() {
    if (css_) gtk_style_context_remove_provider(gtk_widget_get_style_context(container_.get()),
                                                GTK_STYLE_PROVIDER(css_.get()));
    // A web view's widget belongs to its web view, which may live on and be shown elsewhere (a
    // toast's drawing goes with its last reference here).
    if (content_) gtk_fixed_remove(GTK_FIXED(container_.get()), content_);
    // The parent's reference goes here, while container_ still holds the last one until the
    // members are destroyed.
    detachWidget(container_.get());
}

// Fixed, overlay and window containers keep their own record of their children, so each is asked
// to let go through its own call; a plain unparent is left for other parents.
void GtkViewPeer::detachWidget(GtkWidget* widget) {
    GtkWidget* parent = gtk_widget_get_parent(widget);
    if (!parent) return;
    if (GTK_IS_FIXED(parent)) {
        gtk_fixed_remove(GTK_FIXED(parent), widget);
    } else if (GTK_IS_OVERLAY(parent)) {
        // An overlay holds one main child and any number of widgets above it, and removes the two
        // kinds in different ways.
        if (gtk_overlay_get_child(GTK_OVERLAY(parent)) == widget)
            gtk_overlay_set_child(GTK_OVERLAY(parent), nullptr);
        else
            gtk_overlay_remove_overlay(GTK_OVERLAY(parent), widget);
    } else if (GTK_IS_WINDOW(parent)) {
        gtk_window_set_child(GTK_WINDOW(parent), nullptr);
    } else {
        gtk_widget_unparent(widget);
    }
}

void GtkViewPeer::viewChanged(View& view) {
    GtkWidget* box = container_.get();
    Rect f = view.frame();
    // GTK takes this as a minimum, so content with a larger minimum of its own can still come out
    // bigger than the frame.
    gtk_widget_set_size_request(box, pixels(f.width), pixels(f.height));
    if (content_) gtk_widget_set_size_request(content_, pixels(f.width), pixels(f.height));
    // A container that has no parent yet gets its position from gtk_fixed_put() in the parent's
    // subviewsChanged(); this move serves later frame changes.
    if (GtkWidget* parent = gtk_widget_get_parent(box); parent && GTK_IS_FIXED(parent))
        gtk_fixed_move(GTK_FIXED(parent), box, f.x, f.y);
    gtk_widget_set_visible(box, !view.isHidden());
    gtk_widget_set_opacity(box, view.alpha());
    // As on the phone, a view that is all but transparent takes no touches.
    gtk_widget_set_can_target(box, view.alpha() > 0.01);
    // The style is parsed again only for a new colour. A view that stays clear never gets a style
    // provider, as background_ starts out clear.
    if (view.backgroundColor() != background_) applyBackground(view.backgroundColor());
}

void GtkViewPeer::applyBackground(Color color) {
    background_ = color;
    GtkStyleContext* style = gtk_widget_get_style_context(container_.get());
    // One provider serves the peer's whole life; loading new text into it replaces the former
    // rule, so rules do not pile up.
    if (!css_) {
        css_.reset(gtk_css_provider_new());
        gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(css_.get()), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    // 0.5 gives 127.5, rounded to 128; values outside 0 to 1 end at 0 or 255.
    auto channel = [](double c) { return std::clamp(static_cast<int>(std::lround(c * 255)), 0, 255); };
    std::string css = "* { background-color: rgba(" + std::to_string(channel(color.red)) + "," +
                      std::to_string(channel(color.green)) + "," + std::to_string(channel(color.blue)) + "," +
                      std::to_string(std::clamp(color.alpha, 0.0, 1.0)) + "); }";
    gtk_css_provider_load_from_data(css_.get(), css.c_str(), static_cast<gssize>(css.size()));
    // WebKit paints its own background where the page has none, and before the page is drawn.
    if (content_ && WEBKIT_IS_WEB_VIEW(content_)) {
        GdkRGBA rgba{static_cast<float>(color.red), static_cast<float>(color.green), static_cast<float>(color.blue),
                     static_cast<float>(std::clamp(color.alpha, 0.0, 1.0))};
        webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(content_), &rgba);
    }
}

void GtkViewPeer::subviewsChanged(View& view) {
    // A web view's own scroll and content views are drawn by WebKit, not as widgets over the page.
    if (content_) return;
    GtkFixed* fixed = GTK_FIXED(container_.get());
    std::unordered_set<GtkWidget*> wanted;
    // Subviews stack above the content, in order, the last on top.
    GtkWidget* previous = content_;
    for (const auto& sub : view.subviews()) {
        auto peer = attach(*sub);
        GtkWidget* child = peer->widget();
        wanted.insert(child);
        // A child already in this container is left in place and only reordered below, which
        // spares it being taken off the screen and put back.
        if (gtk_widget_get_parent(child) != container_.get()) {
            detachWidget(child);
            Rect f = sub->frame();
            gtk_fixed_put(fixed, child, f.x, f.y);
        }
        // With no previous sibling the child goes first. For A, B and C this gives first A, then B
        // after A, then C after B, and GTK draws later siblings over earlier ones.
        gtk_widget_insert_after(child, container_.get(), previous);
        previous = child;
    }
    // Children whose views left this one.
    for (GtkWidget* child = gtk_widget_get_first_child(container_.get()); child;) {
        // Read before the removal, since a removed child no longer has a sibling.
        GtkWidget* next = gtk_widget_get_next_sibling(child);
        if (child != content_ && !wanted.contains(child)) gtk_fixed_remove(fixed, child);
        child = next;
    }
}

}  // namespace platform
