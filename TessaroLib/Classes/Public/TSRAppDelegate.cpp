/*
 * Starts the application and relays opened URLs. Launching builds a window the size of the current
 * device's screen, gives it the root view controller and, when a device exists, registers and
 * shows it there. Opened URLs are broadcast through the default notification center, so this class
 * needs no knowledge of who listens.
 */
#include "TSRAppDelegate.h"

#include "TSRPlugin.h"
#include "TSRViewController.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

std::string TSRAppDelegate::platformVersion() { return tsrFormat("%d.%d.%d", 7, 1, 1); }

bool TSRAppDelegate::willFinishLaunchingWithOptions(const Json&) {
    TSRLog("Orvane Tessaro iOS platform version %s is starting.", platformVersion().c_str());
    return true;
}

bool TSRAppDelegate::didFinishLaunchingWithOptions(const Json&) {
    // Without a current device the window keeps this zero-sized frame.
    platform::Rect screen{};
    if (platform::Device::hasCurrent()) {
        platform::Size size = platform::Device::current().profile().screen;
        screen = {0, 0, size.width, size.height};
    }
    window_ = std::make_shared<platform::Window>(screen);
    window_->view()->setAutoresizesWithParent(true);
    // A controller set before launch is kept; the default one is created only when none was
    // supplied.
    if (!viewController_) viewController_ = TSRViewController::create();
    window_->setRootViewController(viewController_);
    window_->makeKeyAndVisible();
    if (platform::Device::hasCurrent()) {
        platform::Device::current().setKeyWindow(window_);
        platform::Device::current().showWindow(window_);
    }
    return true;
}

bool TSRAppDelegate::openURL(const platform::Url& url, const Json& options) {
    if (url.empty()) return false;
    Json info = {{"url", url.absoluteString()}};
    // Options that are not an object are skipped, and missing or null entries leave no key in the
    // info.
    if (options.is_object()) {
        if (auto it = options.find("sourceApplication"); it != options.end() && !it->is_null())
            info["sourceApplication"] = *it;
        if (auto it = options.find("annotation"); it != options.end() && !it->is_null()) info["annotation"] = *it;
    }
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(kTSRPluginHandleOpenURLNotification, this, url);
    center.post(kTSRPluginHandleOpenURLWithAppSourceAndAnnotationNotification, this, info);
    return true;
}
