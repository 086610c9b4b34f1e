/*
 * Creates a controller's view on first use and keeps the chain of modally presented controllers.
 * Each presenter holds the controller it presented by a strong pointer, while the way back up is
 * weak, so the chain forms no ownership cycle. Changes to the chain are recorded first and then
 * passed to the current device, if there is one. Alert button taps and status bar updates are also
 * handled here.
 */
#include "platform/ViewController.h"

#include "platform/Alert.h"
#include "platform/Device.h"
#include "platform/StatusBar.h"

namespace platform {

std::shared_ptr<View> ViewController::view() {
    if (!view_) {
        // An override of loadView may leave view_ empty, hence the plain fallback. It must hand
        // its view over with setView and not ask view() for it, which would start loading again.
        loadView();
        if (!view_) view_ = std::make_shared<View>();
        // Runs with view_ already set, so an override can call view() without loading a second
        // time.
        viewDidLoad();
    }
    return view_;
}

void ViewController::loadView() {
    Rect frame{0, 0, 0, 0};
    if (Device::hasCurrent()) {
        Size s = Device::current().profile().screen;
        frame = {0, 0, s.width, s.height};
    }
    view_ = std::make_shared<View>(frame);
}

std::shared_ptr<ViewController> ViewController::topPresentedViewController() {
    auto top = shared_from_this();
    while (top->presented_) top = top->presented_;
    return top;
}

void ViewController::presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                                           std::function<void()> completion) {
    (void)animated;
    if (!controller) return;
    // If A shows B and B shows C, A.presentViewController(D) ends up on C, whose presented_ is
    // empty, so the forwarding goes one level deep.
    if (presented_) {
        // Only one controller at a time is presented from a presenter: stack on the top one.
        topPresentedViewController()->presentViewController(controller, animated, std::move(completion));
        return;
    }
    presented_ = controller;
    controller->presenting_ = weak_from_this();
    if (Device::hasCurrent()) Device::current().didPresent(*this, controller);
    if (completion) completion();
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
    (void)animated;
    std::shared_ptr<ViewController> target;
    std::shared_ptr<ViewController> owner;
    // With A showing B and B showing C, a call on B removes C, not B; a call on C removes C itself
    // through its presenter.
    if (presented_) {
        owner = shared_from_this();
        target = presented_;
    } else if (auto presenter = presenting_.lock()) {
        owner = presenter;
        target = shared_from_this();
    }
    if (target) {
        // Whatever the dismissed controller presented goes with it.
        if (target->presented_) target->dismissViewController(false);
        // This may drop the presenter's last reference; the local target keeps the controller
        // alive until the device has been told.
        owner->presented_.reset();
        target->presenting_.reset();
        if (Device::hasCurrent()) Device::current().didDismiss(target);
    }
    if (completion) completion();
}

bool AlertController::tapButton(const std::string& title) {
    for (const auto& action : actions_) {
        if (action.title != title) continue;
        // The handler may release the alert, which would destroy actions_ in the middle of the
        // call.
        auto keep = shared_from_this();
        if (action.handler) action.handler();
        return true;
    }
    return false;
}

void ViewController::setNeedsStatusBarAppearanceUpdate() {
    if (!Device::hasCurrent()) return;
    Device& device = Device::current();
    auto window = device.keyWindow();
    // Only the window's root controller decides (no child controller takes over here).
    if (window && window->rootViewController().get() != this) return;
    device.statusBar().updateAppearance(*this);
}

}  // namespace platform
