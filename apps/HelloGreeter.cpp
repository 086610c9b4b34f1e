/*
 * Links the greet action to its method at construction, and answers each command with one OK
 * result under its callback id.
 */
#include "HelloGreeter.h"

#include "TSRPluginClassRegistry.h"

TSR_REGISTER_PLUGIN(HelloGreeter)

HelloGreeter::HelloGreeter() { registerAction("greet", &HelloGreeter::greet); }

void HelloGreeter::greet(const TSRInvokedUrlCommand& command) {
    std::string name = command.stringAt(0, "World");
    sendResult(TSRPluginResult::resultWithStatusMessageAsString(TSRCommandStatus_OK, "Hello, " + name + "!"),
               command.callbackId());
}
