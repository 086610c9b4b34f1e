/*
 * Tracks whether the keyboard is up and how high. A change updates that state first, then lets the
 * backend draw, then notifies observers.
 */
#include "platform/Keyboard.h"

#include "platform/Device.h"

namespace platform {

void Keyboard::show(double height) {
    // A new height while visible is announced again.
    if (visible_ && height == height_) return;
    visible_ = true;
    height_ = height;
    visibilityChanged();
    const Size screen = device_.profile().screen;
    // Flush with the screen's bottom: height 300 on a screen 800 high gives y 500.
    const Rect end{0, screen.height - height, screen.width, height};
    showObservers_.notify(end);
}

void Keyboard::hide() {
    if (!visible_) return;
    visible_ = false;
    visibilityChanged();
    hideObservers_.notify();
}

double Keyboard::standardHeight() const {
    const DeviceProfile& p = device_.profile();
    return p.keyboardHeight + (accessoryBarHidden_ ? 0 : p.keyboardAccessoryBarHeight);
}

std::shared_ptr<void> Keyboard::observeWillShow(std::function<void(Rect)> observer) {
    return showObservers_.add(std::move(observer));
}

std::shared_ptr<void> Keyboard::observeWillHide(std::function<void()> observer) {
    return hideObservers_.add(std::move(observer));
}

}  // namespace platform
