/*
 * One action, vibrate, which triggers the device's vibration and sends the page no result.
 */
#include "TSRVibration.h"

#include "TSRPluginClassRegistry.h"
#include "platform/Device.h"

TSR_REGISTER_PLUGIN(TSRVibration)

TSRVibration::TSRVibration() { registerAction("vibrate", &TSRVibration::vibrate); }

void TSRVibration::vibrate(const TSRInvokedUrlCommand&) { platform::Device::current().vibrate(); }
