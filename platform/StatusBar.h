// The device's status bar: shown or hidden, its content style, its frame; taps on it scroll the
// key window's scroll-to-top view. Observers learn of visibility and frame changes; the
// `statusBar` event reports every change together with the layout the app reports for it.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Geometry.h"
#include "platform/Json.h"
#include "platform/ObserverList.h"

namespace platform {

class Device;
class ScrollView;
class View;
class ViewController;

class StatusBar {
public:
    // Status bar styles, as numbered by the system.
    static constexpr int kStyleDefault = 0;       // dark content
    static constexpr int kStyleLightContent = 1;  // light content

    explicit StatusBar(Device& device) : device_(device) {}
    virtual ~StatusBar() = default;
    StatusBar(const StatusBar&) = delete;
    StatusBar& operator=(const StatusBar&) = delete;

    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    int style() const { return style_; }
    void setStyle(int style);
    // Across the top of the screen; all zero while hidden.
    Rect frame() const;
    // Applies what the controller asks for (view-controller based appearance).
    void updateAppearance(const ViewController& controller);

    // Called with the new hidden state / after the frame changed, while the token lives.
    std::shared_ptr<void> observeHidden(std::function<void(bool hidden)> observer);
    std::shared_ptr<void> observeFrame(std::function<void()> observer);

    // The user taps the bar: each scroll-to-top view of the key window whose delegate agrees is
    // scrolled to the top.
    void tap();

    // What the app shows around the bar (reported by the status-bar plug-in after each change).
    struct Layout {
        bool overlaysWebView = true;
        Rect webViewFrame;
        std::optional<Color> stripColor;  // none: no strip shown
        bool operator==(const Layout&) const = default;
    };
    void setLayout(Layout layout);

    // Insets of the screen's unsafe edges (notch, home indicator) that fall on the view.
    EdgeInsets safeAreaInsets(const View& view) const;

    // {"event": "statusBar", visible, style, overlays, frame, webViewFrame, stripColor}.
    Json eventJson() const;

protected:
    // The backend redraws (the desktop draws the bar in the window).
    virtual void appearanceChanged() {}
    // A scroll view was scrolled to the top by a tap (the desktop scrolls the page).
    virtual void scrolledToTop(ScrollView& view) { (void)view; }
    Device& device() const { return device_; }

private:
    void changed(bool frameChanged);

    Device& device_;
    bool hidden_ = false;
    int style_ = kStyleDefault;
    std::optional<Layout> layout_;
    Json lastEvent_;
    ObserverList<bool> hiddenObservers_;
    ObserverList<> frameObservers_;
};

// "#RRGGBB" for a colour (alpha dropped).
std::string hexColorText(const Color& color);
Json rectJson(const Rect& rect);

}  // namespace platform
