#include "OneSignalTessaroPush.h"

#include <mutex>
#include <typeinfo>

#include "platform/PushClient.h"

namespace {
std::mutex hookMutex;
std::string delegateClass;
platform::Application::DelegateSetter previousSetter;

void assign(platform::Application& application, std::shared_ptr<platform::ApplicationDelegate> delegate) {
    if (previousSetter)
        previousSetter(application, std::move(delegate));
    else
        application.assignDelegate(std::move(delegate));
}

// Installed when the program is loaded: the application object is made on first use, so this does
// not depend on the order in which the program's parts are set up.
const bool hookInstalled = [] {
    previousSetter = platform::Application::shared().exchangeDelegateSetter(setOneSignalTessaroDelegate);
    return true;
}();
}  // namespace

void setOneSignalTessaroDelegate(platform::Application& application,
                                 std::shared_ptr<platform::ApplicationDelegate> delegate) {
    // Only the first assignment (of a launch) is hooked; a later one is an ordinary assignment.
    if (!delegate || application.delegate()) return assign(application, std::move(delegate));
    {
        std::lock_guard lock(hookMutex);
        const auto& object = *delegate;
        delegateClass = typeid(object).name();
    }
    application.injectDidFinishLaunching(oneSignalApplication);
    assign(application, std::move(delegate));
}

bool oneSignalApplication(platform::Application&, const Json& launchOptions,
                          const platform::Application::DidFinishLaunching& original) {
    initOneSignalObject(launchOptions, std::nullopt);
    return original ? original(launchOptions) : true;
}

void initOneSignalObject(const Json& launchOptions, const std::optional<std::string>& appId) {
    auto& client = platform::PushClient::shared();
    client.setWrapperType("tessaro");
    client.setAppId(appId);
    client.initWithLaunchOptions(launchOptions);
}

std::string oneSignalDelegateClass() {
    std::lock_guard lock(hookMutex);
    return delegateClass;
}
