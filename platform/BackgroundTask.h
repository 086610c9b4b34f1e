// Background tasks: work the app asks to finish while it is in the background. Each has an
// expiry handler that the system runs on the main thread when the app's background time is up
// (on the simulated device, when a test or automation client says so).
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

using BackgroundTaskIdentifier = uint64_t;
inline constexpr BackgroundTaskIdentifier kInvalidBackgroundTask = 0;

class BackgroundTasks {
public:
    // Any thread.
    static BackgroundTaskIdentifier begin(std::string name, std::function<void()> expirationHandler);
    // Any thread; an unknown or invalid identifier is ignored.
    static void end(BackgroundTaskIdentifier identifier);
    static size_t running();
    // The background time is up: every running task's expiry handler runs (main thread), and the
    // tasks end. Answers how many expired.
    static size_t expireAll();
};

}  // namespace platform
