// Ops of the camera, the image picker and the location source.
#include <glib.h>

#include <cmath>

#include "ControlOps.h"
#include "platform/Camera.h"
#include "platform/Dispatch.h"
#include "platform/ImagePicker.h"
#include "platform/Location.h"

namespace {
using namespace controlops;

// setCamera {available, front, back}: the cameras and the picture files their sensors see.
platform::Device::InputResult setCamera(const std::string& op, const Json& line, Context&) {
    auto front = optionalString(line, op, "front");
    auto back = optionalString(line, op, "back");
    const bool available = optionalBool(line, op, "available").value_or(front || back);
    platform::Camera::configure(available, std::move(front), std::move(back));
    return std::nullopt;
}

// pickMedia {id}: the user picks that library asset in the picker on screen, or takes the shot.
platform::Device::InputResult pickMedia(const std::string& op, const Json& line, Context&) {
    auto picker = platform::ImagePickerController::onScreen();
    if (!picker) return std::string("no picker on screen");
    return picker->pick(optionalString(line, op, "id"));
}

// setLocation {latitude, longitude, altitude, time} or {error}: the device's position, or a failure.
platform::Device::InputResult setLocation(const std::string& op, const Json& line, Context&) {
    if (auto error = optionalString(line, op, "error")) {
        platform::LocationManager::setSourceFailure(*error);
        return std::nullopt;
    }
    platform::Location location;
    location.latitude = numberField(line, op, "latitude");
    location.longitude = numberField(line, op, "longitude");
    location.altitude = optionalNumber(line, op, "altitude").value_or(NAN);
    location.timestamp = platform::wallMillis() / 1000.0;
    if (auto it = line.find("time"); it != line.end() && !it->is_null()) {
        // Seconds since 1970, or an ISO 8601 text.
        if (it->is_number()) {
            location.timestamp = it->get<double>();
        } else if (it->is_string()) {
            GDateTime* parsed = g_date_time_new_from_iso8601(it->get<std::string>().c_str(), nullptr);
            if (!parsed) throw BadLine("setLocation: \"time\" is not an ISO 8601 date");
            location.timestamp = static_cast<double>(g_date_time_to_unix(parsed)) + g_date_time_get_microsecond(parsed) / 1e6;
            g_date_time_unref(parsed);
        } else {
            throw BadLine("field \"time\" of op \"setLocation\" must be a number or a text");
        }
    }
    if (std::fabs(location.latitude) > 90 || std::fabs(location.longitude) > 180)
        throw BadLine("setLocation: latitude or longitude out of range");
    platform::LocationManager::setSourcePosition(location);
    return std::nullopt;
}

TSR_CONTROL_OP("setCamera", setCamera);
TSR_CONTROL_OP("pickMedia", pickMedia);
TSR_CONTROL_OP("setLocation", setLocation);
}  // namespace
