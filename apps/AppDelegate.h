// The application's own delegate: starts with the application's main view controller.
#pragma once
#include "TSRAppDelegate.h"

class AppDelegate : public TSRAppDelegate {
public:
    bool didFinishLaunchingWithOptions(const Json& options) override;
};
