// The JSON-Lines control protocol of the runner: one op per input line, applied to the device
// and the application; effects come back as events through the device's event sink. Works with
// any backend: ops a device cannot take answer with an error event.
#pragma once
#include <functional>
#include <string_view>

#include "platform/Application.h"
#include "platform/Device.h"

class ControlSession {
public:
    // How `wait` and `idle` turn the main loop. By default everything the app waits for runs in
    // this process (the simulated device); a real page runs in a process of its own.
    struct LoopHooks {
        std::function<void(double seconds)> wait;
        std::function<void()> idle;
    };

    ControlSession(platform::Device& device, platform::Application& application, LoopHooks hooks = {});

    enum class Outcome { Continue, Quit };
    // Applies one control line. A line that cannot be used gives an error event; the run goes on.
    Outcome handleLine(std::string_view line);
    // What the end of input means: run until idle, then quit.
    void endOfInput();

private:
    void error(const std::string& text);
    Outcome apply(const std::string& op, const Json& line);

    platform::Device& device_;
    platform::Application& application_;
    LoopHooks hooks_;
};
