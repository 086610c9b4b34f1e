// The small device services' plug-ins in a view controller on the simulated device: each action
// run through the queue, with every answer its callback got and every event the device emitted.
#pragma once
#include <gtest/gtest.h>

#include "file_fixture.h"
#include "platform/NotificationSettings.h"
#include "platform/UserDefaults.h"
#include "platform/sim/SimDevice.h"

namespace tsrtest {

using ServiceAnswer = Answer;

// Gives each test its own device, view controller, bundle and container folder. Authorisation,
// notification settings, user defaults and the current device belong to the process, so they are
// set up before and put back after each test.
class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Authorization::reset();
        platform::NotificationSettings::setBadgesEnabled(true);
        // Maps the service names used in run and call to plug-in classes, for example "Badge" to
        // APPBadge. A service missing here cannot be called by its name in a test.
        bundleDir.write("config.xml", R"(<?xml version='1.0' encoding='utf-8'?>
<widget>
  <feature name="Badge"><param name="ios-package" value="APPBadge"/></feature>
  <feature name="Vibration"><param name="ios-package" value="TSRVibration"/></feature>
  <feature name="CFCallNumber"><param name="ios-package" value="CFCallNumber"/></feature>
  <feature name="AppAvailability"><param name="ios-package" value="AppAvailability"/></feature>
  <feature name="Market"><param name="ios-package" value="TSRMarket"/></feature>
  <feature name="SafariViewController"><param name="ios-package" value="SafariViewController"/></feature>
  <feature name="EmailComposer"><param name="ios-package" value="APPEmailComposer"/></feature>
</widget>
)");
        bundleDir.write("www/index.html", "<html></html>");
        platform::UserDefaults::resetStandard();
        // The device and its sink are in place before the view controller starts, so events sent
        // during the start are recorded too.
        device = std::make_shared<platform::SimDevice>();
        device->setEventSink([this](const Json& event) { events.push_back(event); });
        platform::Device::setCurrent(device);
        // A failure here skips the test body but not TearDown, which is why that checks vc for
        // null.
        ASSERT_TRUE(startViewController(bundleDir.path(), containerDir.path(), vc, engine));
    }

    // The order matters: the plug-ins are torn down and pending work is finished while the device
    // is still current. The sink captures this fixture, so it is removed before the fixture goes
    // away.
    void TearDown() override {
        if (vc) vc->tearDown();
        platform::runUntilIdle();
        device->setEventSink({});
        platform::Device::setCurrent(nullptr);
        platform::Authorization::reset();
        platform::NotificationSettings::setBadgesEnabled(true);
        platform::UserDefaults::resetStandard();
    }

    // Runs an action and everything it started; the id of its callback.
    std::string run(const std::string& service, const std::string& action, Json arguments) {
        // The counter gives every run its own callback id, such as "Badge1" and then "Badge2", so
        // answers of earlier calls do not mix with later ones.
        const std::string id = service + std::to_string(++nextId);
        vc->commandQueue()->execute(TSRInvokedUrlCommand(std::move(arguments), id, service, action));
        platform::runUntilIdle();
        return id;
    }
    // The last answer of the action's callback.
    ServiceAnswer call(const std::string& service, const std::string& action, Json arguments = Json::array()) {
        auto all = answersFor(run(service, action, std::move(arguments)));
        // No answer gives a default ServiceAnswer, which tests recognise by its status of -1. For
        // an action that answers several times, use run and answersFor.
        return all.empty() ? ServiceAnswer{} : all.back();
    }

    // Picks the answers for this id out of the scripts the engine recorded, so a later call also
    // sees answers that arrived in between.
    std::vector<ServiceAnswer> answersFor(const std::string& id) const { return answersIn(engine->scripts, id); }

    std::vector<Json> eventsNamed(const std::string& name) const {
        std::vector<Json> out;
        // Returns copies in the order of emission; an event without a name counts as "" and does
        // not match.
        for (const auto& e : events)
            if (e.value("event", "") == name) out.push_back(e);
        return out;
    }

    ProcessStateGuard processState;  // declared first: restores after everything else is gone
    LogCapture log;
    TempDir bundleDir;
    TempDir containerDir;
    std::shared_ptr<platform::SimDevice> device;
    std::shared_ptr<TSRViewController> vc;
    std::shared_ptr<RecordingEngine> engine;
    std::vector<Json> events;
    int nextId = 0;
};

}  // namespace tsrtest
