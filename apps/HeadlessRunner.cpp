// The headless mode: the app on the simulated device, driven by the control protocol.
#include <cstdio>

#include "AppDelegate.h"
#include "Runner.h"
#include "RunnerSupport.h"
#include "platform/Application.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/sim/SimDevice.h"

int runHeadless(const RunOptions& options) {
    PreparedApp prepared = prepareApp(options);
    if (prepared.exitStatus) return *prepared.exitStatus;

    auto writer = std::make_shared<EventWriter>();
    auto device = std::make_shared<platform::SimDevice>();
    device->setEventSink([writer](const Json& event) { writer->write(event); });
    platform::Device::setCurrent(device);
    platform::LogSink previousSink = platform::setLogSink(
        [writer](std::string_view line) { writer->write({{"event", "log"}, {"text", std::string(line)}}); });

    auto& application = platform::Application::shared();
    application.setDelegate(std::make_shared<AppDelegate>());
    application.launch(prepared.openURL);
    if (prepared.openURL && !application.launchFailure()) application.openURL(*prepared.openURL);

    int status = 0;
    if (auto failure = application.launchFailure()) {
        fprintf(stderr, "tessaro-run: the app could not start: %s\n", failure->c_str());
        status = 1;
    } else {
        platform::runUntilIdle();
        writer->write({{"event", "ready"}});
        ControlSession session(*device, application);
        ControlInput input(session);
        platform::runMainLoop();
    }

    // Releasing the delegate releases the window, the view controller and its plug-ins.
    application.reset();
    platform::runUntilIdle();
    platform::setLogSink(std::move(previousSink));
    device->setEventSink({});
    platform::Device::setCurrent(nullptr);
    return status;
}
