/*
 * Maintains the view tree and reports changes to each view's peer, if it has one. Parents own
 * their subviews, while the link back is weak so that the two do not keep each other alive.
 * Opacity animations run as repeated main-loop steps, and a generation counter tells an old one to
 * stop.
 */
#include "platform/View.h"

#include <algorithm>

#include "platform/Dispatch.h"

namespace platform {

View::View(Rect frame) : frame_(frame) {}
View::~View() = default;

void View::changed() {
    if (peer_) peer_->viewChanged(*this);
}

// Autoresizing children grow by the parent's difference, not in proportion: a parent going from
// 100 to 120 wide takes a child from 50 to 70. They recurse through their own setFrame before this
// view's peer is told.
void View::setFrame(Rect frame) {
    if (frame == frame_) return;
    Rect old = frame_;
    frame_ = frame;
    for (auto& sub : subviews_) {
        if (sub->autoresizesWithParent()) {
            Rect f = sub->frame();
            f.width += frame.width - old.width;
            f.height += frame.height - old.height;
            sub->setFrame(f);
        }
    }
    changed();
}

void View::setHidden(bool hidden) {
    hidden_ = hidden;
    changed();
}

void View::setAlpha(double alpha) {
    alpha_ = std::clamp(alpha, 0.0, 1.0);
    ++animationGeneration_;  // a direct change ends any running animation
    changed();
}

void View::setBackgroundColor(Color color) {
    backgroundColor_ = color;
    changed();
}

void View::addSubview(const std::shared_ptr<View>& view) {
    if (!view) return;
    // Detaching first keeps a view in one place in the tree; adding it again to the same parent
    // moves it to the end.
    view->removeFromSuperview();
    subviews_.push_back(view);
    view->superview_ = weak_from_this();
    if (peer_) peer_->subviewsChanged(*this);
}

void View::insertSubviewAtBack(const std::shared_ptr<View>& view) {
    if (!view) return;
    view->removeFromSuperview();
    subviews_.insert(subviews_.begin(), view);
    view->superview_ = weak_from_this();
    if (peer_) peer_->subviewsChanged(*this);
}

void View::removeFromSuperview() {
    auto parent = superview_.lock();
    if (!parent) return;
    // Holds the view alive through the erase, as the parent's list may own the last reference.
    auto self = shared_from_this();
    std::erase(parent->subviews_, self);
    superview_.reset();
    if (parent->peer_) parent->peer_->subviewsChanged(*parent);
}

void View::animateAlpha(double target, double seconds, std::function<void()> completion) {
    lastAnimationDuration_ = seconds;
    unsigned generation = ++animationGeneration_;
    const double from = alpha_;
    const double started = now();
    std::weak_ptr<View> weakSelf = weak_from_this();
    // Steps of about 16 ms; the final value is exact.
    auto step = std::make_shared<std::function<void()>>();
    *step = [weakSelf, generation, from, target, seconds, started, completion, step]() {
        auto self = weakSelf.lock();
        // A view that is gone or has a newer generation ends the animation without running its
        // completion.
        if (!self || self->animationGeneration_ != generation) {
            *step = nullptr;  // breaks the self-reference
            return;
        }
        // A duration of zero or less jumps straight to the target and avoids the division.
        double t = seconds <= 0 ? 1.0 : std::min(1.0, (now() - started) / seconds);
        // Written directly, since setAlpha would raise the generation and stop this animation.
        // Fading 1 to 0 over 0.4 s gives 0.75 after 0.1 s.
        self->alpha_ = from + (target - from) * t;
        self->changed();
        if (t >= 1.0) {
            // Copied out first, because clearing the step may destroy the function holding the
            // completion.
            auto done = completion;
            *step = nullptr;
            if (done) done();
            return;
        }
        dispatchMainAfter(0.016, *step);
    };
    dispatchMain(*step);
}

void View::addLongPressRecognizer(LongPress recognizer) {
    longPresses_.push_back(recognizer);
    changed();
}

void ScrollView::setContentOffset(Offset offset) {
    contentOffset_ = offset;
    // The delegate is called even when the offset is unchanged.
    if (auto d = delegate.lock()) d->scrollViewDidScroll(*this);
}

}  // namespace platform
