// Ops of the device-local push client: what the push service and the user do.
#include "ControlOps.h"
#include "platform/LocalPushClient.h"

namespace {
using namespace controlops;

platform::LocalPushClient* client() {
    return dynamic_cast<platform::LocalPushClient*>(&platform::PushClient::shared());
}

const Json& optionalField(const Json& line, const char* name) {
    static const Json none;
    auto it = line.find(name);
    return it == line.end() ? none : *it;
}

#define TSR_PUSH_CLIENT_OR_REFUSE(c)                                           \
    auto* c = client();                                                        \
    if (!c) return std::string("the device's push client takes no push ops")

// pushReceive {notification | raw, foreground}: a notification arrives.
platform::Device::InputResult pushReceive(const std::string& op, const Json& line, Context&) {
    TSR_PUSH_CLIENT_OR_REFUSE(c);
    auto raw = optionalString(line, op, "raw");
    const Json& notification = optionalField(line, "notification");
    if (!raw && !notification.is_object()) throw BadLine(op + ": give \"notification\" (a dictionary) or \"raw\" (a text)");
    return c->receive(notification, raw, optionalBool(line, op, "foreground").value_or(true));
}

// pushOpen {notificationId | notification, actionId}: the user opens a notification.
platform::Device::InputResult pushOpen(const std::string& op, const Json& line, Context&) {
    TSR_PUSH_CLIENT_OR_REFUSE(c);
    auto id = optionalString(line, op, "notificationId");
    auto action = optionalString(line, op, "actionId");
    return c->open(id, optionalField(line, "notification"), action ? Json(*action) : Json());
}

// pushPermission {status}: the user changes the notification permission in the settings.
platform::Device::InputResult pushPermission(const std::string& op, const Json& line, Context&) {
    TSR_PUSH_CLIENT_OR_REFUSE(c);
    return c->changePermission(stringField(line, op, "status"));
}

// pushSubscription {kind, state}: a subscription changes on the service's side.
platform::Device::InputResult pushSubscription(const std::string& op, const Json& line, Context&) {
    TSR_PUSH_CLIENT_OR_REFUSE(c);
    const Json& state = field(line, op, "state");
    if (!state.is_object()) throw BadLine("field \"state\" of op \"" + op + "\" must be a dictionary");
    return c->changeSubscription(stringField(line, op, "kind"), state);
}

// pushInAppMessage {event, message, action}: an in-app message is shown, clicked or dismissed.
platform::Device::InputResult pushInAppMessage(const std::string& op, const Json& line, Context&) {
    TSR_PUSH_CLIENT_OR_REFUSE(c);
    return c->inAppMessage(stringField(line, op, "event"), optionalField(line, "message"), optionalField(line, "action"));
}

// pushFail {call, details, description}: the client's next call of that name fails.
platform::Device::InputResult pushFail(const std::string& op, const Json& line, Context&) {
    TSR_PUSH_CLIENT_OR_REFUSE(c);
    const std::string call = stringField(line, op, "call");
    c->failNext(call, {optionalField(line, "details"), optionalString(line, op, "description").value_or(call + " failed")});
    return std::nullopt;
}

TSR_CONTROL_OP("pushReceive", pushReceive);
TSR_CONTROL_OP("pushOpen", pushOpen);
TSR_CONTROL_OP("pushPermission", pushPermission);
TSR_CONTROL_OP("pushSubscription", pushSubscription);
TSR_CONTROL_OP("pushInAppMessage", pushInAppMessage);
TSR_CONTROL_OP("pushFail", pushFail);
}  // namespace
