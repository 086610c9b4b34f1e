/*
 * Pairs the user's authorisation, asked of Authorization at each call, with a process-wide badge
 * switch that is atomic so threads can share it without a lock.
 */
#include "platform/NotificationSettings.h"

#include <atomic>

namespace platform {
namespace {
constexpr const char* kService = "notifications";
std::atomic<bool> badgesSwitchedOn{true};
}  // namespace

NotificationSettings NotificationSettings::current() {
    return {Authorization::status(kService), badgesSwitchedOn.load()};
}

void NotificationSettings::setBadgesEnabled(bool enabled) { badgesSwitchedOn = enabled; }

bool NotificationSettings::requestAuthorization() {
    return Authorization::request(kService) == AuthorizationStatus::Granted;
}

}  // namespace platform
