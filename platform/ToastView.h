// A toast on screen: a rounded, shadowed box with a message, drawn by the backend over the app
// (the desktop draws it with GtkToastView); a tap on it calls its tap handler.
#pragma once
#include <functional>
#include <string>

#include "platform/View.h"

namespace platform {

struct ToastStyle {
    Color backgroundColor = Color::black();
    Color textColor = Color::white();
    double textSize = 13;
    double cornerRadius = 20;
    double horizontalPadding = 16;
    double verticalPadding = 12;
    // The shadow: black, opacity 0.8, radius 6, offset (4, 4).
    double shadowOpacity = 0.8;
    double shadowRadius = 6;
    Size shadowOffset{4, 4};
};

class ToastView : public View {
public:
    ToastView(Rect frame, std::string message, ToastStyle style, Rect labelFrame)
        : View(frame), message_(std::move(message)), style_(style), labelFrame_(labelFrame) {
        setRole("toast");
    }
    const std::string& message() const { return message_; }
    const ToastStyle& style() const { return style_; }
    // Where the message sits inside the box.
    Rect labelFrame() const { return labelFrame_; }

    void setTapHandler(std::function<void()> handler) { onTap_ = std::move(handler); }
    // The user taps the toast.
    void tap() {
        if (auto handler = onTap_) handler();
    }

private:
    std::string message_;
    ToastStyle style_;
    Rect labelFrame_;
    std::function<void()> onTap_;
};

}  // namespace platform
