// The application: its delegate, launch, life-cycle events (posted as notifications) and
// requests from the system to open a URL.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <string>

#include "platform/Json.h"
#include "platform/Url.h"

namespace platform {

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool willFinishLaunchingWithOptions(const Json& options) { (void)options; return true; }
    virtual bool didFinishLaunchingWithOptions(const Json& options) { (void)options; return true; }
    // options: "sourceApplication" and "annotation" when the system gave them.
    virtual bool openURL(const Url& url, const Json& options) { (void)url; (void)options; return false; }
};

enum class AppEvent { WillResignActive, DidEnterBackground, WillEnterForeground, DidBecomeActive, WillTerminate,
                      MemoryWarning };

// "willResignActive" and the other texts of the control protocol.
std::optional<AppEvent> appEventFromName(const std::string& name);

class Application {
public:
    static Application& shared();

    // Assigns the delegate, through the exchanged setter when one was installed.
    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate);
    const std::shared_ptr<ApplicationDelegate>& delegate() const { return delegate_; }

    // Runs will- and did-finish-launching (with the launch URL in the options when there is one).
    void launch(const std::optional<Url>& launchURL = std::nullopt);
    // Posts the event's notification.
    void sendEvent(AppEvent event);
    // The system ends the app (its window closed, the process told to stop): posts will-terminate,
    // unless the app already had it.
    void terminate();
    // The system asks the application to open a URL.
    bool openURL(const Url& url, const Json& options = Json::object());

    // A start-up error that stops the application; the process entry ends with a failure status.
    // The first one is kept.
    void failLaunch(std::string message);
    const std::optional<std::string>& launchFailure() const { return launchFailure_; }
    // Forgets the delegate, the launch wrappers and any launch failure (another launch in the same
    // process). An exchanged delegate setter stays.
    void reset();

    // A component that must start with the launch (a push client) exchanges the delegate setter for
    // a hook of its own when the program is loaded; the hook assigns through assignDelegate, the
    // platform's own setter. Answers the setter it replaced (empty: the platform's own).
    using DelegateSetter = std::function<void(Application&, std::shared_ptr<ApplicationDelegate>)>;
    DelegateSetter exchangeDelegateSetter(DelegateSetter setter);
    void assignDelegate(std::shared_ptr<ApplicationDelegate> delegate) { delegate_ = std::move(delegate); }
    // Puts a wrapper around the delegate's did-finish-launching: the platform's call reaches the
    // wrapper, which may call the delegate's own handler (`original`) and answers for it.
    using DidFinishLaunching = std::function<bool(const Json& options)>;
    using LaunchWrapper = std::function<bool(Application&, const Json& options, const DidFinishLaunching& original)>;
    void injectDidFinishLaunching(LaunchWrapper wrapper);

private:
    std::shared_ptr<ApplicationDelegate> delegate_;
    std::optional<std::string> launchFailure_;
    bool terminated_ = false;
    DelegateSetter delegateSetter_;
    std::vector<LaunchWrapper> launchWrappers_;
};

}  // namespace platform
