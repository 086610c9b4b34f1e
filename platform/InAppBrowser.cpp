/*
 * Simulates a browser sheet by reporting its steps as "browser" events. present() emits "opened",
 * registers the "Done" button and starts the load, which ends in firstLoadEnded(). Closing goes
 * through userClosed() or dismiss(), which differ in the event's "by" value and in that only the
 * former calls onClosedByUser. shown_ guards every step, so late or repeated calls do nothing.
 */
#include "platform/InAppBrowser.h"

#include <cstdio>
#include "platform/Device.h"
#include "platform/Dispatch.h"

namespace platform {
namespace {
// Gives "#RRGGBB" without alpha, or null for no colour. Channels round to the nearest step: 0.5 *
// 255 + 0.5 is 128, written as 80. Eight chars hold the text and its terminator.
Json colorJson(const std::optional<Color>& color) {
    if (!color) return nullptr;
    char text[8];
    auto channel = [](double v) { return static_cast<unsigned>(v * 255.0 + 0.5) & 0xFFu; };
    snprintf(text, sizeof text, "#%02X%02X%02X", channel(color->red), channel(color->green), channel(color->blue));
    return text;
}
}  // namespace

InAppBrowser::~InAppBrowser() = default;

void InAppBrowser::emitAction(const char* action, Json extra) {
    if (!Device::hasCurrent()) return;
    Json event = {{"event", "browser"}, {"action", action}, {"url", options_.url.absoluteString()}};
    // An extra entry with the name of a standard one replaces it.
    for (auto& [key, value] : extra.items()) event[key] = std::move(value);
    Device::current().emit(std::move(event));
}

void InAppBrowser::present() {
    if (shown_) return;
    shown_ = true;
    const auto& o = options_;
    emitAction("opened", {{"hidden", o.hidden},
                          {"animated", o.animated},
                          {"transition", o.animated && !o.hidden ? Json(o.transition) : Json()},
                          {"readerMode", o.readerMode},
                          {"controlTintColor", colorJson(o.controlTintColor)},
                          {"barColor", colorJson(o.barTintColor)},
                          {"tintColor", colorJson(o.viewTintColor)}});
    // A hidden browser has no button to press.
    if (!o.hidden && Device::hasCurrent()) {
        std::weak_ptr<InAppBrowser> weak = weak_from_this();
        tapTarget_ = Device::current().showTapTarget([weak](const Json& tap) {
            auto self = weak.lock();
            if (!self || !self->shown_ || tap.value("button", "") != "Done") return false;
            self->userClosed();
            return true;
        });
    }
    showOnScreen();
    startLoading();
}

void InAppBrowser::startLoading() {
    std::weak_ptr<InAppBrowser> weak = weak_from_this();
    dispatchMain([weak] {
        // A browser closed before this runs reports no load.
        if (auto self = weak.lock(); self && self->shown_) self->firstLoadEnded();
    });
}

void InAppBrowser::firstLoadEnded() {
    // loaded_ is never reset, so presenting again does not call onLoaded a second time.
    if (loaded_ || !shown_) return;
    loaded_ = true;
    emitAction("loaded");
    if (onLoaded) onLoaded();
}

void InAppBrowser::userClosed() {
    auto keep = shared_from_this();  // the owner may let go of it in the callback
    if (!shown_) return;
    shown_ = false;
    tapTarget_.reset();
    removeFromScreen(options_.animated);
    emitAction("closed", {{"by", "user"}});
    // Calls a copy, so the callback may replace or clear onClosedByUser while it runs.
    if (auto closed = onClosedByUser) closed();
}

void InAppBrowser::dismiss(bool animated) {
    if (!shown_) return;
    shown_ = false;
    tapTarget_.reset();
    removeFromScreen(animated);
    emitAction("closed", {{"by", "app"}});
}

}  // namespace platform
