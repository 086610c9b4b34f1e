// The push bridge's launch hook on the application object: the first assignment of the application
// delegate installs a wrapper around its did-finish-launching, so that the push client starts with
// the launch options before the page has loaded and called init.
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "platform/Application.h"
#include "platform/Json.h"

// Takes the place of the application's delegate setter (installed when the program is loaded).
void setOneSignalTessaroDelegate(platform::Application& application,
                                 std::shared_ptr<platform::ApplicationDelegate> delegate);
// The launch wrapper: starts the push client, then runs the delegate's own handler.
bool oneSignalApplication(platform::Application& application, const Json& launchOptions,
                          const platform::Application::DidFinishLaunching& original);
// Tells the client its wrapper kind, its app id (possibly none) and the launch options (null: none).
void initOneSignalObject(const Json& launchOptions, const std::optional<std::string>& appId);
// The class of the delegate the hook saw first ("" before that).
std::string oneSignalDelegateClass();
