// The app's notification settings as the device keeps them: the user's authorisation (the
// "notifications" service of the authorisation store) and whether badges are switched on for the
// app (on unless the user or a test switched them off).
#pragma once

#include "platform/Authorization.h"

namespace platform {

struct NotificationSettings {
    AuthorizationStatus authorization = AuthorizationStatus::NotDetermined;
    bool badgesEnabled = true;

    static NotificationSettings current();
    static void setBadgesEnabled(bool enabled);
    // Asks the user for authorisation (answered as the user does; an undetermined one is granted).
    static bool requestAuthorization();
};

}  // namespace platform
