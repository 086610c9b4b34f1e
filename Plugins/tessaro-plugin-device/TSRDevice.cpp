/*
 * Answers the page's request for device facts by collecting them into one JSON object and sending
 * it straight back on the calling thread. The facts come from the current device's profile, fixed
 * values and an identifier kept in the user defaults. The first request without a stored
 * identifier creates and saves one, and later requests read it back.
 */
#include "TSRDevice.h"

#include <glib.h>

#include <cctype>
#include <cstdio>

#include "TSRCommandDelegate.h"
#include "TSRPluginClassRegistry.h"
#include "platform/Device.h"
#include "platform/GLibPtr.h"
#include "platform/UserDefaults.h"

TSR_REGISTER_PLUGIN(TSRDevice)

TSRDevice::TSRDevice() { registerAction("getDeviceInfo", &TSRDevice::getDeviceInfo); }

void TSRDevice::getDeviceInfo(const TSRInvokedUrlCommand& command) {
    sendResult(TSRPluginResult::resultWithStatusMessageAsDictionary(TSRCommandStatus_OK, deviceProperties()),
               command.callbackId());
}

Json TSRDevice::deviceProperties() const {
    Json info = Json::object();
    info["manufacturer"] = "Apple";
    info["model"] = modelVersion();
    info["platform"] = "iOS";
    // Without a current device, a default-constructed profile supplies the value, so the key is
    // present either way.
    info["version"] = platform::Device::hasCurrent() ? platform::Device::current().profile().systemVersion
                                                      : platform::DeviceProfile{}.systemVersion;
    info["uuid"] = uniqueAppInstanceIdentifier();
    info["tessaro"] = tessaroVersion();
    info["isVirtual"] = isVirtual();
    return info;
}

std::string TSRDevice::uniqueAppInstanceIdentifier() {
    auto& defaults = platform::UserDefaults::standard();
    Json stored = defaults.objectForKey(kTSRUUIDDefaultsKey);
    // A stored value of another kind counts as missing and is overwritten below.
    if (stored.is_string()) return stored.get<std::string>();
    // The device offers no vendor identifier, so each installation gets a random one.
    platform::GCharPtr raw(g_uuid_string_random());
    std::string uuid(raw.get());
    // GLib writes the hexadecimal digits in lower case; the stored form is upper case.
    for (char& c : uuid) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    defaults.setObject(uuid, kTSRUUIDDefaultsKey);  // written through at once
    return uuid;
}

std::string TSRDevice::tessaroVersion() {
    char text[32];
    // Gives "7.1.1", well within the 32 bytes.
    std::snprintf(text, sizeof text, "%d.%d.%d", 7, 1, 1);
    return text;
}

std::string TSRDevice::modelVersion() {
    return platform::Device::hasCurrent() ? platform::Device::current().profile().hardwareModel
                                          : platform::DeviceProfile{}.hardwareModel;
}
