// The JSON-Lines control protocol of the runner: one op per input line, applied to the device
// and the application; effects come back as events through the device's event sink. Works with
// any backend: ops a device cannot take answer with an error event.
#pragma once
#include <string_view>

#include "platform/Application.h"
#include "platform/Device.h"

class ControlSession {
public:
    ControlSession(platform::Device& device, platform::Application& application)
        : device_(device), application_(application) {}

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
};
