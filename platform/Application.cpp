/*
 * Takes one process-wide application through launch, life-cycle events and URL requests, by
 * calling its delegate and posting notifications. The delegate and the launch wrappers have to be
 * in place before launch, which does not run again for later ones. Without a delegate, launch runs
 * nothing and URL requests are answered false, while events are still posted. No lock guards this
 * state.
 */
#include "platform/Application.h"

#include "platform/NotificationCenter.h"

namespace platform {

std::optional<AppEvent> appEventFromName(const std::string& name) {
    if (name == "willResignActive") return AppEvent::WillResignActive;
    if (name == "didEnterBackground") return AppEvent::DidEnterBackground;
    if (name == "willEnterForeground") return AppEvent::WillEnterForeground;
    if (name == "didBecomeActive") return AppEvent::DidBecomeActive;
    if (name == "willTerminate") return AppEvent::WillTerminate;
    if (name == "memoryWarning") return AppEvent::MemoryWarning;
    return std::nullopt;
}

Application& Application::shared() {
    static Application app;
    return app;
}

void Application::launch(const std::optional<Url>& launchURL) {
    Json options = Json::object();
    if (launchURL) options["url"] = launchURL->absoluteString();
    if (!delegate_) return;
    delegate_->willFinishLaunchingWithOptions(options);
    // The handler chain holds its own reference, so the delegate lives through the call even if a
    // wrapper replaces it.
    std::shared_ptr<ApplicationDelegate> delegate = delegate_;
    DidFinishLaunching call = [delegate](const Json& o) { return delegate->didFinishLaunchingWithOptions(o); };
    // Each wrapper encloses the chain built so far, so the last one injected runs first: with A
    // then B, B gets A as its original, and A gets the delegate's handler. A wrapper that does not
    // call its original skips everything inside it.
    for (const auto& wrapper : launchWrappers_)
        call = [this, wrapper, inner = std::move(call)](const Json& o) { return wrapper(*this, o, inner); };
    call(options);
}

void Application::setDelegate(std::shared_ptr<ApplicationDelegate> delegate) {
    // A hook that called setDelegate again would recurse without end; assignDelegate stores
    // directly.
    if (delegateSetter_)
        delegateSetter_(*this, std::move(delegate));
    else
        assignDelegate(std::move(delegate));
}

Application::DelegateSetter Application::exchangeDelegateSetter(DelegateSetter setter) {
    std::swap(setter, delegateSetter_);
    return setter;
}

void Application::injectDidFinishLaunching(LaunchWrapper wrapper) { launchWrappers_.push_back(std::move(wrapper)); }

void Application::sendEvent(AppEvent event) {
    const char* name = nullptr;
    switch (event) {
        case AppEvent::WillResignActive: name = notifications::kWillResignActive; break;
        case AppEvent::DidEnterBackground: name = notifications::kDidEnterBackground; break;
        case AppEvent::WillEnterForeground: name = notifications::kWillEnterForeground; break;
        case AppEvent::DidBecomeActive: name = notifications::kDidBecomeActive; break;
        case AppEvent::WillTerminate:
            name = notifications::kWillTerminate;
            // Set before the post, so an observer that calls terminate() meanwhile does not post
            // the event again.
            terminated_ = true;
            break;
        case AppEvent::MemoryWarning: name = notifications::kDidReceiveMemoryWarning; break;
    }
    NotificationCenter::defaultCenter().post(name, this);
}

void Application::terminate() {
    if (!terminated_) sendEvent(AppEvent::WillTerminate);
}

bool Application::openURL(const Url& url, const Json& options) {
    return delegate_ ? delegate_->openURL(url, options) : false;
}

void Application::failLaunch(std::string message) {
    if (!launchFailure_) launchFailure_ = std::move(message);
}

void Application::reset() {
    delegate_.reset();
    launchWrappers_.clear();
    launchFailure_.reset();
    // Lets the next launch receive its own will-terminate.
    terminated_ = false;
}

}  // namespace platform
