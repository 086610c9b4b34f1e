// The device's cameras. A simulated camera's sensor is a picture file (what it "sees", EXIF
// orientation and all), given by a test or the runner (op setCamera); without one the device has
// no camera, as a desktop without a capture device.
#pragma once
#include <optional>
#include <string>

namespace platform {

class Camera {
public:
    enum class Position { Rear = 0, Front = 1 };

    // Whether the device can take pictures at all.
    static bool isAvailable();
    static bool isPositionAvailable(Position position);
    // The picture file the camera at that position sees; the other camera's when it has none.
    static std::optional<std::string> sensorImage(Position position);

    // Sets the cameras: `available` false takes them away whatever the files say.
    static void configure(bool available, std::optional<std::string> front, std::optional<std::string> back);
    // No camera (the state at start).
    static void reset();
};

}  // namespace platform
