// Control ops of the device-and-screen services: the network, a tap on the status bar, and the
// on-screen keyboard coming up or going down. (A tap on a toast is the `tap` op with "toast".)
#include "ControlOps.h"
#include "platform/Keyboard.h"
#include "platform/NetworkMonitor.h"
#include "platform/StatusBar.h"

namespace {

using controlops::BadLine;
using controlops::Context;

// Turns three control ops into calls on the context's network, status bar and keyboard. Each
// handler checks its input before it changes the device, so a rejected line leaves the device as
// it was. A malformed line is thrown as BadLine, a well-formed one that cannot be carried out now
// is returned as a text, and nullopt means done.
platform::Device::InputResult networkOp(const std::string& op, const Json& line, Context& context) {
    const std::string typeName = controlops::stringField(line, op, "type");
    auto type = platform::NetworkConditions::typeFromName(typeName);
    if (!type) throw BadLine("field \"type\" of op \"network\" must be \"wifi\", \"cellular\" or \"none\", not \"" +
                             typeName + "\"");
    // Starts from default conditions on each call, so a field left out does not carry over from an
    // earlier network op.
    platform::NetworkConditions conditions;
    conditions.type = *type;
    if (auto radio = controlops::optionalString(line, op, "radio")) {
        if (radio->empty()) throw BadLine("field \"radio\" of op \"network\" must not be empty");
        conditions.radio = platform::NetworkConditions::radioConstant(*radio);
    }
    conditions.connectionRequired = controlops::optionalBool(line, op, "connectionRequired").value_or(false);
    conditions.onDemand = controlops::optionalBool(line, op, "onDemand").value_or(false);
    conditions.onTraffic = controlops::optionalBool(line, op, "onTraffic").value_or(false);
    conditions.interventionRequired = controlops::optionalBool(line, op, "interventionRequired").value_or(false);
    context.device.network().simulate(std::move(conditions));
    return std::nullopt;
}

platform::Device::InputResult tapStatusBar(const std::string&, const Json&, Context& context) {
    if (context.device.statusBar().isHidden()) return std::string("the status bar is hidden");
    context.device.statusBar().tap();
    return std::nullopt;
}

platform::Device::InputResult keyboardOp(const std::string& op, const Json& line, Context& context) {
    auto visible = controlops::optionalBool(line, op, "visible");
    // The field has no default: optionalBool is used so that a missing value can be told from
    // false.
    if (!visible) throw BadLine("missing field \"visible\" in op \"keyboard\"");
    auto& keyboard = context.device.keyboard();
    // A height given together with visible false is not read.
    if (!*visible) {
        keyboard.hide();
        return std::nullopt;
    }
    auto height = controlops::optionalNumber(line, op, "height");
    // Both ends are allowed: on a screen 800 high, 0 and 800 pass and 801 throws.
    if (height && (*height < 0 || *height > context.device.profile().screen.height))
        throw BadLine("field \"height\" of op \"keyboard\" must be between 0 and the screen's height");
    keyboard.show(height.value_or(keyboard.standardHeight()));
    return std::nullopt;
}

}  // namespace

// The handlers' error texts spell out "network" and "keyboard", so renaming an op here means
// changing those texts too.
TSR_CONTROL_OP("network", networkOp);
TSR_CONTROL_OP("tapStatusBar", tapStatusBar);
TSR_CONTROL_OP("keyboard", keyboardOp);
