// The device a backend provides: the application, its window, web views, dialogs, other
// applications, and the stream of effects that tests and automation clients observe.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Json.h"
#include "platform/Url.h"
#include "platform/ViewController.h"
#include "platform/WebView.h"

namespace platform {

// What the device knows of its screen (a phone profile on both backends).
struct DeviceProfile {
    Size screen{390, 844};
    double statusBarHeight = 47;
    EdgeInsets safeArea{47, 0, 34, 0};
    std::string systemVersion = "17.0";
    std::string model = "iPhone";
    double scale = 3;
    // The user's preferred languages, most preferred first (BCP 47 tags).
    std::vector<std::string> preferredLanguages{"en-US"};
};

class Window {
public:
    explicit Window(Rect frame) : view_(std::make_shared<View>(frame)) { view_->setRole("window"); }
    const std::shared_ptr<View>& view() const { return view_; }
    void setRootViewController(std::shared_ptr<ViewController> vc);
    std::shared_ptr<ViewController> rootViewController() const { return root_; }
    void makeKeyAndVisible() { keyAndVisible_ = true; }
    bool isKeyAndVisible() const { return keyAndVisible_; }

private:
    std::shared_ptr<View> view_;
    std::shared_ptr<ViewController> root_;
    bool keyAndVisible_ = false;
};

class Device {
public:
    virtual ~Device() = default;

    // The running device; set once by the process entry or a test.
    static Device& current();
    static void setCurrent(std::shared_ptr<Device> device);
    static bool hasCurrent();

    const DeviceProfile& profile() const { return profile_; }
    void setProfile(DeviceProfile p) { profile_ = std::move(p); }

    // A web view for the configuration.
    virtual std::shared_ptr<WebView> createWebView(Rect frame, std::shared_ptr<WebViewConfiguration> configuration) = 0;
    // The application window became key and visible (the desktop backend shows its window).
    virtual void showWindow(const std::shared_ptr<Window>& window) = 0;
    // A controller was presented or dismissed (alerts are shown, child windows opened).
    virtual void didPresent(ViewController& presenter, const std::shared_ptr<ViewController>& presented) = 0;
    virtual void didDismiss(const std::shared_ptr<ViewController>& dismissed) = 0;
    // Asks another application to open the URL.
    virtual void openExternalURL(const Url& url) = 0;
    virtual bool canOpenURL(const Url& url) { (void)url; return true; }

    // Inputs that a test or an automation client sends as the page would (the simulated device
    // takes them all; a device with a real page does not). Each answers nullopt when done, or the
    // reason it could not be done.
    using InputResult = std::optional<std::string>;
    virtual InputResult postScriptMessage(const std::string& name, const Json& body);
    // What the page's next script evaluation returns (null: nothing).
    virtual InputResult queuePageReturn(const Json& value);
    virtual InputResult startPageNavigation(const NavigationAction& action);
    // The web view asks for a URL of a scheme with a registered handler.
    virtual InputResult requestSchemeURL(const Url& url);
    virtual InputResult failCurrentLoad(const std::string& errorDescription);
    virtual InputResult terminateWebContent();
    enum class DialogKind { Alert, Confirm, Prompt };
    virtual InputResult runPageDialog(DialogKind kind, const std::string& message,
                                      const std::optional<std::string>& defaultText);
    virtual InputResult openPageWindow(const NavigationAction& action);
    virtual InputResult closePageWindow();
    // Runs a script in the page as if the page or the user did it (a click, window.open, a call
    // of the bridge). Only a device with a real page can.
    virtual InputResult runPageScript(const std::string& source);
    // Presses a button of the alert on top of the key window (typing `text` into its text field first).
    InputResult tapAlertButton(const std::string& title, const std::optional<std::string>& text);
    // Things on screen besides alerts that a `tap` answers (sheets, pickers, toasts, an in-app
    // browser). The newest one still shown is asked first and answers true when the tap was its
    // own. A target stays on screen while the returned token lives.
    using TapTarget = std::function<bool(const Json& tap)>;
    std::shared_ptr<void> showTapTarget(TapTarget target);
    // Offers a tap (the control line: button, text, ...) to the targets on screen, newest first.
    bool offerTap(const Json& tap);

    // The network activity indicator of the status bar; by default an event
    // {"event": "networkActivity", "visible": ...} for observers.
    virtual void setNetworkActivityIndicatorVisible(bool visible);

    // Shows a notification to the user the way the system does (`notification`: the push client's
    // JSON form, with "notificationId", "title" and "body"); `opened` runs when the user opens it.
    // By default an event {"event": "notificationDisplayed", "notification": ...} for observers.
    virtual void showUserNotification(const Json& notification, std::function<void()> opened);

    // Effects for observers (tests, the headless runner): {"event": name, ...}.
    void emit(Json event);
    using EventSink = std::function<void(const Json&)>;
    void setEventSink(EventSink sink) { sink_ = std::move(sink); }
    // Whether anyone observes the effects: large events need not be built for nobody.
    bool hasEventSink() const { return static_cast<bool>(sink_); }

    std::shared_ptr<Window> keyWindow() const { return keyWindow_; }
    void setKeyWindow(std::shared_ptr<Window> window) { keyWindow_ = std::move(window); }

private:
    DeviceProfile profile_;
    EventSink sink_;
    std::shared_ptr<Window> keyWindow_;
    std::vector<std::weak_ptr<TapTarget>> tapTargets_;
};

}  // namespace platform
