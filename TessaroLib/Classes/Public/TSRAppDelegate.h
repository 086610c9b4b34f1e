// The application delegate of a Tessaro app: logs the platform version, creates the window with
// the main view controller, and passes URLs the system asks the app to open to the plug-ins.
#pragma once
#include <memory>

#include "platform/Application.h"
#include "platform/Device.h"

class TSRViewController;

class TSRAppDelegate : public platform::ApplicationDelegate {
public:
    bool willFinishLaunchingWithOptions(const Json& options) override;
    bool didFinishLaunchingWithOptions(const Json& options) override;
    bool openURL(const platform::Url& url, const Json& options) override;

    const std::shared_ptr<platform::Window>& window() const { return window_; }
    const std::shared_ptr<TSRViewController>& viewController() const { return viewController_; }
    void setViewController(std::shared_ptr<TSRViewController> vc) { viewController_ = std::move(vc); }

    // The platform version this shell reports ("7.1.1").
    static std::string platformVersion();

protected:
    std::shared_ptr<platform::Window> window_;
    std::shared_ptr<TSRViewController> viewController_;
};
