// The device's on-screen keyboard: appears when an editable element takes the focus and goes when
// it loses it. Observers hear "will show" with the keyboard's end frame (window coordinates) and
// "will hide"; the form accessory bar above it can be left out.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "platform/Geometry.h"
#include "platform/ObserverList.h"

namespace platform {

class Device;

class Keyboard {
public:
    explicit Keyboard(Device& device) : device_(device) {}
    virtual ~Keyboard() = default;
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    bool isVisible() const { return visible_; }
    // The keyboard comes up `height` high (accessory bar included) / goes down. Nothing is
    // announced when it is already in that state with that height.
    void show(double height);
    void hide();
    // The height the keyboard comes up with on this device: the profile's, plus the accessory bar
    // unless it is left out.
    double standardHeight() const;

    // Ends editing in the page (the focused element gives up the focus), which closes the keyboard.
    virtual void endEditing() { hide(); }

    bool accessoryBarHidden() const { return accessoryBarHidden_; }
    virtual void setAccessoryBarHidden(bool hidden) { accessoryBarHidden_ = hidden; }

    // The dark keyboard, whatever the page's fields ask for.
    bool appearanceDark() const { return appearanceDark_; }
    virtual void setAppearanceDark(bool dark) { appearanceDark_ = dark; }

    std::shared_ptr<void> observeWillShow(std::function<void(Rect endFrame)> observer);
    std::shared_ptr<void> observeWillHide(std::function<void()> observer);

protected:
    Device& device() const { return device_; }
    // The backend draws the keyboard coming up or going down.
    virtual void visibilityChanged() {}

private:
    Device& device_;
    bool visible_ = false;
    double height_ = 0;
    bool accessoryBarHidden_ = false;
    bool appearanceDark_ = false;
    ObserverList<Rect> showObservers_;
    ObserverList<> hideObservers_;
};

}  // namespace platform
