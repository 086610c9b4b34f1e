/*
 * Puts a MainViewController in viewController_ before the base class's launch steps run.
 */
#include "AppDelegate.h"

#include "MainViewController.h"

bool AppDelegate::didFinishLaunchingWithOptions(const Json& options) {
    viewController_ = TSRViewController::create<MainViewController>();
    return TSRAppDelegate::didFinishLaunchingWithOptions(options);
}
