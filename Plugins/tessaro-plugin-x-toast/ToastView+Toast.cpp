/*
 * Keeps one module-level record of the latest show and drives each toast from fade-in to removal.
 * makeToast stores the message, data and callback, then builds and places the box; showToast
 * retires the toast before it, attaches the new one and starts its timer. A tap cancels the timer
 * and sends a touch event, while a timer that runs out sends a hide event; both start the
 * fade-out, which ends with the view leaving its parent. Events to the page take their content
 * from the shared record, so they must be sent for the latest toast only.
 */
#include "ToastView+Toast.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "TSRCommandDelegate.h"
#include "TSRPluginResult.h"
#include "platform/ColorText.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/StatusBar.h"

namespace toast {
namespace {

// One toast on screen with its display timer and its place among the tap targets.
struct Shown {
    std::shared_ptr<platform::ToastView> view;
    std::shared_ptr<bool> timerCancelled;  // set when the timer is cancelled
    std::shared_ptr<void> tapTarget;
    Position position = Position::Bottom;
};

// Module-level state, replaced by every show.
struct State {
    std::string msg;
    Json data;
    Json styling;
    std::weak_ptr<TSRCommandDelegate> commandDelegate;
    std::string callbackId;
    std::shared_ptr<Shown> prevToast;
};
State& state() {
    static State s;
    return s;
}

// Null data is left out of the message, and the event is dropped when the delegate has gone.
void sendEvent(const char* event) {
    State& s = state();
    Json message{{"message", s.msg}, {"event", event}};
    if (!s.data.is_null()) message["data"] = s.data;
    // Without keepCallback: each event closes the callback.
    if (auto delegate = s.commandDelegate.lock())
        delegate->sendPluginResult(TSRPluginResult(TSRCommandStatus_OK, std::move(message)), s.callbackId);
}

void emitToast(const char* action, const platform::ToastView& view) {
    if (!platform::Device::hasCurrent()) return;
    platform::Device::current().emit(
        Json{{"event", "toast"}, {"action", action}, {"message", view.message()}, {"frame", platform::rectJson(view.frame())}});
}

// The scheduled block still runs, but finds the flag set and returns before sending anything.
void cancelTimer(Shown& shown) { *shown.timerCancelled = true; }

void hide(const std::shared_ptr<Shown>& shown) {
    shown->tapTarget.reset();  // going away: taps no longer reach it
    auto view = shown->view;
    view->animateAlpha(0, kFadeDuration, [weak = std::weak_ptr<platform::ToastView>(view)] {
        auto view = weak.lock();
        // A toast can be faded twice, as when its timer ends after hideToast. Once the view has
        // left its parent, a later completion stops here and does not emit "hidden" again.
        if (!view || !view->superview()) return;
        view->removeFromSuperview();
        emitToast("hidden", *view);
    });
}

void handleToastTapped(const std::shared_ptr<Shown>& shown) {
    // Otherwise the timer would send a hide event after the touch for the same toast.
    cancelTimer(*shown);
    hide(shown);
    sendEvent("touch");
}

void toastTimerDidFinish(const std::shared_ptr<Shown>& shown) {
    hide(shown);
    sendEvent("hide");
}

// The view of the top-most view controller: the key window's root and its presented chain.
std::shared_ptr<platform::View> topMostView(platform::WebView& webView) {
    // A view presented over the web view could cover a toast added to the web view's parent, so
    // the presented chain is tried first.
    if (platform::Device::hasCurrent()) {
        if (auto window = platform::Device::current().keyWindow()) {
            if (auto root = window->rootViewController()) return root->topPresentedViewController()->view();
        }
    }
    if (auto parent = webView.superview()) return parent;
    return webView.shared_from_this();
}

void showToast(platform::WebView& webView, const std::shared_ptr<Shown>& shown, double duration, double opacity) {
    State& s = state();
    if (auto previous = s.prevToast) {
        // makeToast has already overwritten the record, so if the old timer still took effect, its
        // hide event would carry the new message and callback.
        cancelTimer(*previous);
        hide(previous);
    }
    s.prevToast = shown;

    auto& view = shown->view;
    view->setAlpha(0);
    // Weak, because the toast owns the view that keeps the tap handler; a strong capture would
    // form a cycle and neither would be freed.
    std::weak_ptr<Shown> weak = shown;
    view->setTapHandler([weak] {
        // hide clears tapTarget, so taps during the fade-out do nothing and a toast cannot send
        // touch twice.
        if (auto shown = weak.lock(); shown && shown->tapTarget) handleToastTapped(shown);
    });
    if (platform::Device::hasCurrent()) {
        shown->tapTarget = platform::Device::current().showTapTarget([weak](const Json& tap) {
            auto shown = weak.lock();
            auto it = tap.find("toast");
            if (!shown || it == tap.end() || !it->is_boolean() || !it->get<bool>()) return false;
            handleToastTapped(shown);
            return true;
        });
    }
    topMostView(webView)->addSubview(view);
    emitToast("shown", *view);
    view->animateAlpha(opacity, kFadeDuration);
    // The display timer starts when the fade-in ends; it is timed from here so that a fade-in cut
    // short (by hide) still leaves it running.
    auto cancelled = shown->timerCancelled;
    // A toast of 2 seconds ends 2.3 seconds from here; a negative duration counts as 0 and ends
    // after 0.3.
    platform::dispatchMainAfter(kFadeDuration + std::max(0.0, duration), [weak, cancelled] {
        auto shown = weak.lock();
        if (!shown || *cancelled) return;
        toastTimerDidFinish(shown);
    });
}

double number(const Json& styling, const char* key, double fallback) {
    if (!styling.is_object()) return fallback;
    auto it = styling.find(key);
    if (it == styling.end()) return fallback;
    if (it->is_number()) return static_cast<float>(it->get<double>());
    // strtod reads a leading number, so "12.5px" gives 12.5, while a text without one gives 0 and
    // not the fallback.
    if (it->is_string()) return static_cast<float>(std::strtod(it->get<std::string>().c_str(), nullptr));
    return fallback;
}

std::optional<platform::Color> color(const Json& styling, const char* key) {
    if (!styling.is_object()) return std::nullopt;
    auto it = styling.find(key);
    if (it == styling.end() || !it->is_string()) return std::nullopt;
    return platform::colorFromHexText(it->get<std::string>());
}

}  // namespace

std::optional<Position> positionFromText(const std::string& text) {
    if (text == "top") return Position::Top;
    if (text == "center") return Position::Center;
    if (text == "bottom") return Position::Bottom;
    return std::nullopt;
}

platform::ToastStyle styleFrom(const Json& styling) {
    platform::ToastStyle style;
    if (auto c = color(styling, "backgroundColor")) style.backgroundColor = *c;
    if (auto c = color(styling, "textColor")) style.textColor = *c;
    style.textSize = number(styling, "textSize", style.textSize);
    style.cornerRadius = number(styling, "cornerRadius", style.cornerRadius);
    style.horizontalPadding = number(styling, "horizontalPadding", style.horizontalPadding);
    style.verticalPadding = number(styling, "verticalPadding", style.verticalPadding);
    return style;
}

double opacityFrom(const Json& styling) { return number(styling, "opacity", 0.8f); }

std::shared_ptr<platform::ToastView> viewForMessage(const std::string& message, const platform::ToastStyle& style,
                                                    platform::Size webViewSize) {
    // The limit is for the label alone; padding comes on top. On a 400 by 800 web view the label
    // may take 320 by 640. One measured at 100.2 by 19.1 is rounded up to 101 by 20, and with
    // padding of 10 on each side the box is 121 by 40.
    const platform::Size maximum{webViewSize.width * kMaxWidthFraction, webViewSize.height * kMaxHeightFraction};
    platform::Size label{0, 0};
    if (platform::Device::hasCurrent())
        label = platform::Device::current().sizeForString(message, style.textSize, maximum);
    label = {std::ceil(label.width), std::ceil(label.height)};
    const platform::Rect labelFrame{style.horizontalPadding, style.verticalPadding, label.width, label.height};
    const platform::Rect box{0, 0, label.width + 2 * style.horizontalPadding, label.height + 2 * style.verticalPadding};
    return std::make_shared<platform::ToastView>(box, message, style, labelFrame);
}

// A positive a moves the toast down in each position. Take a toast 120 by 40 on a web view 400 by
// 800, with a at 0: x is 140. At the top the centre is 20 + 12 + 20 = 52, so y is 32; at the
// bottom it is 748, so y is 728 and 32 stay free below.
platform::Rect frameForPosition(Position position, platform::Size toast, platform::Size web, double a) {
    double centerY = 0;
    switch (position) {
        case Position::Top:
            centerY = toast.height / 2 + a + kVerticalPadding + kStatusBarMargin;
            break;
        case Position::Bottom:
            centerY = web.height - toast.height / 2 - kVerticalPadding - kStatusBarMargin + a;
            break;
        case Position::Center:
            centerY = web.height / 2 + a;
            break;
    }
    return {web.width / 2 - toast.width / 2, centerY - toast.height / 2, toast.width, toast.height};
}

void makeToast(platform::WebView& webView, const std::string& message, double durationSeconds, Position position,
               double addPixelsY, const Json& data, const Json& styling,
               const std::weak_ptr<TSRCommandDelegate>& commandDelegate, const std::string& callbackId) {
    State& s = state();
    // prevToast is not touched here: showToast still needs the old toast to fade it out.
    s.msg = message;
    s.data = data;
    s.styling = styling;
    s.commandDelegate = commandDelegate;
    s.callbackId = callbackId;

    const platform::Size web = webView.bounds().size();
    auto shown = std::make_shared<Shown>();
    shown->view = viewForMessage(message, styleFrom(styling), web);
    shown->timerCancelled = std::make_shared<bool>(false);
    shown->position = position;
    shown->view->setFrame(frameForPosition(position, shown->view->frame().size(), web, addPixelsY));
    showToast(webView, shown, durationSeconds, opacityFrom(styling));
}

void hideToast() {
    // The page therefore gets its hide event when the display time is up, not when this fade ends.
    if (auto shown = state().prevToast) hide(shown);
}

std::shared_ptr<platform::ToastView> lastToast() {
    auto shown = state().prevToast;
    return shown ? shown->view : nullptr;
}

}  // namespace toast
