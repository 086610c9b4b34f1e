// Control ops of the small device services: other applications on the device, the badge setting
// of notifications, and whether a mail account is set up.
#include "ControlOps.h"
#include "platform/NotificationSettings.h"

namespace {
using namespace controlops;

// {"op": "installApp", "scheme": "fb", "installed": false}: installs (or removes) an application
// that answers the scheme.
TSR_CONTROL_OP("installApp", [](const std::string& op, const Json& line, Context& context) {
    return context.device.installApp(stringField(line, op, "scheme"), optionalBool(line, op, "installed").value_or(true));
});

// {"op": "badgeSetting", "enabled": false}: the user switches the app's badges off (or on).
TSR_CONTROL_OP("badgeSetting", [](const std::string& op, const Json& line, Context&) -> platform::Device::InputResult {
    auto enabled = optionalBool(line, op, "enabled");
    if (!enabled) throw BadLine("missing field \"enabled\" in op \"" + op + "\"");
    platform::NotificationSettings::setBadgesEnabled(*enabled);
    return std::nullopt;
});

// {"op": "canSendMail", "value": false}: whether the device has a mail account to send from.
TSR_CONTROL_OP("canSendMail", [](const std::string& op, const Json& line, Context& context) -> platform::Device::InputResult {
    auto value = optionalBool(line, op, "value");
    if (!value) throw BadLine("missing field \"value\" in op \"" + op + "\"");
    auto profile = context.device.profile();
    profile.canSendMail = *value;
    context.device.setProfile(profile);
    return std::nullopt;
});
}  // namespace
