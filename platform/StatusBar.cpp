/*
 * Keeps the status bar's state and tells others when it changes. The setters ignore a value that
 * is already set; otherwise they store it and go through changed(), which notifies frame observers
 * if needed, lets the backend redraw and emits an event if its JSON differs from the last one. A
 * tap takes another path: it gathers the key window's visible scroll views and moves the willing
 * ones to the top.
 */
#include "platform/StatusBar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/Device.h"
#include "platform/View.h"
#include "platform/ViewController.h"

namespace platform {
namespace {

// Walks the tree depth first; a hidden view takes everything below it out of the search.
void collectScrollViews(const std::shared_ptr<View>& view, std::vector<std::shared_ptr<ScrollView>>& out) {
    if (!view || view->isHidden()) return;
    if (view->isScrollView()) out.push_back(std::static_pointer_cast<ScrollView>(view));
    // A view's own scroll view is visited here only if it is not also a subview. Otherwise the
    // loop below would add it a second time, and a tap would ask its delegate and scroll it twice.
    if (auto own = view->scrollView(); own && std::find(view->subviews().begin(), view->subviews().end(), own) ==
                                                  view->subviews().end())
        collectScrollViews(own, out);
    for (const auto& sub : view->subviews()) collectScrollViews(sub, out);
}

}  // namespace

std::string hexColorText(const Color& color) {
    // Scales 0..1 to 0..255 with rounding, so 0.5 gives 128 (80 in hex). Clamping keeps values
    // outside that range to two digits, which the 8-byte buffer relies on.
    auto channel = [](double c) { return std::clamp(static_cast<int>(std::lround(c * 255)), 0, 255); };
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", channel(color.red), channel(color.green), channel(color.blue));
    return text;
}

Json rectJson(const Rect& r) {
    return Json{{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
}

// The state is stored before observers run, so one that asks for isHidden() or frame() gets the
// new answer. Hiding empties the frame, hence the frame notice as well.
void StatusBar::setHidden(bool hidden) {
    if (hidden == hidden_) return;
    hidden_ = hidden;
    hiddenObservers_.notify(hidden);
    changed(true);
}

void StatusBar::setStyle(int style) {
    if (style == style_) return;
    style_ = style;
    changed(false);
}

Rect StatusBar::frame() const {
    if (hidden_) return {};
    const DeviceProfile& p = device_.profile();
    return {0, 0, p.screen.width, p.statusBarHeight};
}

// Each setter reports for itself, so a controller that changes both can cause two events, the
// first still with the old visibility.
void StatusBar::updateAppearance(const ViewController& controller) {
    setStyle(controller.preferredStatusBarStyle());
    setHidden(controller.prefersStatusBarHidden());
}

std::shared_ptr<void> StatusBar::observeHidden(std::function<void(bool)> observer) {
    return hiddenObservers_.add(std::move(observer));
}

std::shared_ptr<void> StatusBar::observeFrame(std::function<void()> observer) {
    return frameObservers_.add(std::move(observer));
}

void StatusBar::tap() {
    auto window = device_.keyWindow();
    if (!window) return;
    std::vector<std::shared_ptr<ScrollView>> views;
    collectScrollViews(window->view(), views);
    for (const auto& view : views) {
        // A view without a delegate counts as agreeing. Only the vertical offset is reset; the
        // horizontal one stays.
        if (!view->scrollsToTop) continue;
        auto delegate = view->delegate.lock();
        if (delegate && !delegate->scrollViewShouldScrollToTop(*view)) continue;
        view->setContentOffset({view->contentOffset().x, 0});
        scrolledToTop(*view);
    }
}

void StatusBar::setLayout(Layout layout) {
    // Before the first call layout_ is empty and equals no layout, so the first one is taken even
    // if it holds just defaults.
    if (layout_ == layout) return;
    layout_ = layout;
    changed(false);
}

EdgeInsets StatusBar::safeAreaInsets(const View& view) const {
    const DeviceProfile& p = device_.profile();
    double top = 0;
    for (const View* v = &view; v;) {
        top += v->frame().y;
        auto parent = v->superview();
        v = parent.get();
    }
    const Rect f = view.frame();
    EdgeInsets insets;
    // With a safe top of 47, a view starting at 20 gets 27 and one starting at 60 gets 0. The
    // bottom works likewise: on a screen 844 high with 34 unsafe, a view ending at 844 gets 34 and
    // one ending at 800 gets 0.
    insets.top = std::max(0.0, p.safeArea.top - top);
    insets.bottom = std::max(0.0, top + f.height - (p.screen.height - p.safeArea.bottom));
    insets.left = p.safeArea.left;
    insets.right = p.safeArea.right;
    return insets;
}

Json StatusBar::eventJson() const {
    Json event{{"event", "statusBar"},
               {"visible", !hidden_},
               {"style", style_ == kStyleDefault ? "default" : "lightContent"},
               {"overlays", layout_ ? layout_->overlaysWebView : true},
               {"frame", rectJson(frame())},
               {"webViewFrame", layout_ ? rectJson(layout_->webViewFrame) : Json()},
               {"stripColor", layout_ && layout_->stripColor ? Json(hexColorText(*layout_->stripColor)) : Json()}};
    return event;
}

void StatusBar::changed(bool frameChanged) {
    if (frameChanged) frameObservers_.notify();
    appearanceChanged();
    Json event = eventJson();
    if (event == lastEvent_) return;
    // Stored before emitting, so a change made during delivery is compared with this event and not
    // an older one.
    lastEvent_ = event;
    device_.emit(std::move(event));
}

}  // namespace platform
