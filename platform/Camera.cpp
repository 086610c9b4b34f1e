/*
 * Holds the simulated cameras as one process-wide state: an availability flag and a picture path
 * for each side. configure replaces that state whole, and the queries read it under the same
 * mutex. The flag overrides the paths: while it is false, each query reports no camera.
 */
#include "platform/Camera.h"

#include <mutex>

namespace platform {
namespace {
struct Sensors {
    bool available = false;
    std::optional<std::string> front;
    std::optional<std::string> back;
};
std::mutex mutex;
Sensors& sensors() {
    static Sensors state;
    return state;
}
}  // namespace

bool Camera::isAvailable() {
    std::lock_guard lock(mutex);
    return sensors().available && (sensors().front || sensors().back);
}

bool Camera::isPositionAvailable(Position position) {
    std::lock_guard lock(mutex);
    return sensors().available && (position == Position::Front ? sensors().front : sensors().back).has_value();
}

std::optional<std::string> Camera::sensorImage(Position position) {
    std::lock_guard lock(mutex);
    const Sensors& s = sensors();
    if (!s.available) return std::nullopt;
    const auto& wanted = position == Position::Front ? s.front : s.back;
    // With only a back picture set, Front gets the back one here, although
    // isPositionAvailable(Front) is false.
    return wanted ? wanted : (position == Position::Front ? s.back : s.front);
}

void Camera::configure(bool available, std::optional<std::string> front, std::optional<std::string> back) {
    std::lock_guard lock(mutex);
    sensors() = {available, std::move(front), std::move(back)};
}

void Camera::reset() { configure(false, std::nullopt, std::nullopt); }

}  // namespace platform
