/*
 * Keeps one process-wide count of running requests and switches the device's indicator when that
 * count leaves or reaches zero. Each startActivity needs one matching stopActivity.
 */
#include "NetworkActivityIndicator.h"

#include "platform/Device.h"

NetworkActivityIndicator& NetworkActivityIndicator::sharedActivityIndicator() {
    static NetworkActivityIndicator indicator;
    return indicator;
}

int NetworkActivityIndicator::counter() const {
    std::lock_guard lock(mutex_);
    return counter_;
}

void NetworkActivityIndicator::startActivity() {
    std::lock_guard lock(mutex_);
    ++counter_;
    show(true);
}

void NetworkActivityIndicator::stopActivity() {
    std::lock_guard lock(mutex_);
    // A surplus stop must not take the count below zero, or the next start would not bring it back
    // to one.
    if (counter_ == 0) return;
    if (--counter_ == 0) show(false);
}

void NetworkActivityIndicator::stopAllActivity() {
    std::lock_guard lock(mutex_);
    counter_ = 0;
    show(false);
}

// The device hears of changes only: showing what is shown changes nothing on screen.
void NetworkActivityIndicator::show(bool visible) {
    // Callers hold mutex_, which is not recursive, so this must not lock it again.
    if (visible == visible_) return;
    visible_ = visible;
    if (platform::Device::hasCurrent()) platform::Device::current().setNetworkActivityIndicatorVisible(visible);
}
