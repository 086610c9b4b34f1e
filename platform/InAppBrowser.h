// An in-app browser sheet over the app: shown by the device for a page, it loads it, reports the
// end of its first load and its closing by the user, and can be dismissed by the app. This base is
// the simulated form (every step an event {"event": "browser", "action", "url"}; a `tap` with the
// button "Done" closes it); a backend with a screen shows a real browser view.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Geometry.h"
#include "platform/Json.h"
#include "platform/Url.h"

namespace platform {

struct BrowserOptions {
    Url url;
    bool readerMode = false;
    bool animated = false;
    // "coverVertical", "curl", "fade" or "flip"; only used when animated.
    std::string transition = "coverVertical";
    // Loads the page invisibly instead of showing it.
    bool hidden = false;
    std::optional<Color> controlTintColor;  // buttons of the bar
    std::optional<Color> barTintColor;      // the bar itself
    std::optional<Color> viewTintColor;     // the whole view, where the system has no control tint
};

class InAppBrowser : public std::enable_shared_from_this<InAppBrowser> {
public:
    explicit InAppBrowser(BrowserOptions options) : options_(std::move(options)) {}
    virtual ~InAppBrowser();
    InAppBrowser(const InAppBrowser&) = delete;
    InAppBrowser& operator=(const InAppBrowser&) = delete;

    const BrowserOptions& options() const { return options_; }
    bool isShown() const { return shown_; }

    // Called once, when the first load has ended (whether or not the page loaded).
    std::function<void()> onLoaded;
    // Called when the user closed the browser with its own button (not for dismiss()).
    std::function<void()> onClosedByUser;

    // Puts the browser on screen (or, hidden, loads it out of sight) and starts loading.
    void present();
    // Takes the browser off screen at the app's request; no onClosedByUser.
    void dismiss(bool animated);

protected:
    // What a backend with a screen does; the simulated browser has nothing to show, and its page
    // "loads" on the next turn of the main loop.
    virtual void showOnScreen() {}
    virtual void startLoading();
    virtual void removeFromScreen(bool animated) { (void)animated; }
    // The backend reports: the first load ended; the user pressed the close button.
    void firstLoadEnded();
    void userClosed();

private:
    void emitAction(const char* action, Json extra = Json::object());

    BrowserOptions options_;
    bool shown_ = false;
    bool loaded_ = false;
    std::shared_ptr<void> tapTarget_;
};

}  // namespace platform
