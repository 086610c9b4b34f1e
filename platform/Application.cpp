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
    delegate_->didFinishLaunchingWithOptions(options);
}

void Application::sendEvent(AppEvent event) {
    const char* name = nullptr;
    switch (event) {
        case AppEvent::WillResignActive: name = notifications::kWillResignActive; break;
        case AppEvent::DidEnterBackground: name = notifications::kDidEnterBackground; break;
        case AppEvent::WillEnterForeground: name = notifications::kWillEnterForeground; break;
        case AppEvent::DidBecomeActive: name = notifications::kDidBecomeActive; break;
        case AppEvent::WillTerminate:
            name = notifications::kWillTerminate;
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
    launchFailure_.reset();
    terminated_ = false;
}

}  // namespace platform
