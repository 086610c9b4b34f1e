// Toasts over a web view: builds the toast box for a message, places it at the top, centre or
// bottom, fades it in and out, runs its display timer, and sends the tap and time-elapsed events
// to the callback of the most recent show. One toast shows at a time.
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "platform/Json.h"
#include "platform/ToastView.h"
#include "platform/WebView.h"

class TSRCommandDelegate;

namespace toast {

inline constexpr double kFadeDuration = 0.3;
inline constexpr double kMaxWidthFraction = 0.8;
inline constexpr double kMaxHeightFraction = 0.8;
inline constexpr double kVerticalPadding = 12;  // the margins of the top and bottom positions
inline constexpr double kStatusBarMargin = 20;

enum class Position { Top, Center, Bottom };
// Exactly "top", "center" or "bottom".
std::optional<Position> positionFromText(const std::string& text);

// The styling dictionary read over the defaults; also the final opacity.
platform::ToastStyle styleFrom(const Json& styling);
double opacityFrom(const Json& styling);

// The toast box for a message on a web view of that size (label measured by the device).
std::shared_ptr<platform::ToastView> viewForMessage(const std::string& message, const platform::ToastStyle& style,
                                                    platform::Size webViewSize);
// The centre of a toast `height` high in the web view's bounds.
platform::Rect frameForPosition(Position position, platform::Size toastSize, platform::Size webViewSize,
                                double addedPixelsY);

// makeToast: remembers the message, data, styling and callback, builds the toast and shows it.
void makeToast(platform::WebView& webView, const std::string& message, double durationSeconds, Position position,
               double addPixelsY, const Json& data, const Json& styling,
               const std::weak_ptr<TSRCommandDelegate>& commandDelegate, const std::string& callbackId);
// Fades out the toast shown last; its timer keeps running.
void hideToast();
// The toast shown last, for tests (null before the first).
std::shared_ptr<platform::ToastView> lastToast();

}  // namespace toast
