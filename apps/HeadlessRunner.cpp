// The headless mode: the app on the simulated device, driven by the control protocol.
#include <cstdio>

#include "Runner.h"
#include "RunnerSupport.h"
#include "platform/Application.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/sim/SimDevice.h"

// A failed preparation returns before any sink or device is installed, so there is nothing to
// undo.
int runHeadless(const RunOptions& options) {
    PreparedApp prepared = prepareApp(options);
    if (prepared.exitStatus) return *prepared.exitStatus;

    auto writer = std::make_shared<EventWriter>();
    auto device = std::make_shared<platform::SimDevice>();
    // Both sinks share ownership of the writer, so it lives as long as either can still be called.
    device->setEventSink([writer](const Json& event) { writer->write(event); });
    platform::Device::setCurrent(device);
    platform::LogSink previousSink = platform::setLogSink(
        [writer](std::string_view line) { writer->write({{"event", "log"}, {"text", std::string(line)}}); });

    auto& application = platform::Application::shared();
    int status = 0;
    if (!launchApp(application, prepared)) {
        status = 1;
    } else {
        // A signal can be handled during runUntilIdle below, before the main loop starts. The flag
        // then keeps runMainLoop from being entered for an app that has already terminated.
        bool terminated = false;
        TerminationSignals signals([&] {
            terminated = true;
            application.terminate();
            platform::quitMainLoop();
        });
        platform::runUntilIdle();
        writer->write({{"event", "ready"}});
        ControlSession session(*device, application);
        // Declared after the session it refers to, so it is destroyed first and stops watching
        // stdin.
        ControlInput input(session);
        if (!terminated) platform::runMainLoop();
    }

    // Releasing the delegate releases the window, the view controller and its plug-ins.
    application.reset();
    // Runs work left over from the release while the device and both sinks are still in place.
    platform::runUntilIdle();
    platform::setLogSink(std::move(previousSink));
    device->setEventSink({});
    platform::Device::setCurrent(nullptr);
    return status;
}
