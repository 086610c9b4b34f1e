// An app on the simulated device with the device-and-screen plug-ins (device, network, status
// bar, keyboard, toast), a way to send the page's commands and to read back the answers.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "SimApp.h"
#include "platform/Dispatch.h"

namespace tsrtest {

struct Callback {
    int status = -1;
    Json message;
    int keep = 0;
};

inline const char* kDeviceScreenFeatures = R"(
<feature name="Device"><param name="ios-package" value="TSRDevice" /></feature>
<feature name="NetworkStatus"><param name="ios-package" value="TSRConnection" /></feature>
<feature name="StatusBar"><param name="ios-package" value="TSRStatusBar" /><param name="onload" value="true" /></feature>
<feature name="Keyboard"><param name="ios-package" value="NimbraKeyboard" /><param name="onload" value="true" /></feature>
<feature name="Toast"><param name="ios-package" value="Toast" /></feature>
)";

class DeviceScreenTest : public ::testing::Test {
protected:
    // Launches with these preferences (and the device profile as the test set it).
    void launch(const std::map<std::string, std::string>& preferences = {}) {
        app.writeConfigWithPreferences(preferences, kDeviceScreenFeatures);
        app.launch();
    }

    void send(const std::string& id, const std::string& service, const std::string& action,
              Json args = Json::array()) {
        auto error = app.device().postScriptMessage("tessaro", Json::array({id, service, action, args}));
        ASSERT_FALSE(error) << *error;
        platform::runUntilIdle();
    }

    // Every answer the page got for a callback id, in order.
    std::vector<Callback> callbacks(const std::string& id) const {
        std::vector<Callback> out;
        const std::string prefix = "nativeCallback('" + id + "',";
        for (const auto& script : app.evaluatedScripts()) {
            auto at = script.find(prefix);
            if (at == std::string::npos) continue;
            std::string rest = script.substr(at + prefix.size());
            auto end = rest.rfind(", 1)");
            auto keepComma = rest.rfind(',', end - 1);
            auto statusComma = rest.find(',');
            Callback c;
            c.status = std::stoi(rest.substr(0, statusComma));
            c.message = Json::parse(rest.substr(statusComma + 1, keepComma - statusComma - 1));
            c.keep = std::stoi(rest.substr(keepComma + 1, end - keepComma - 1));
            out.push_back(c);
        }
        return out;
    }

    template <typename T>
    std::shared_ptr<T> plugin(const std::string& service) {
        return std::dynamic_pointer_cast<T>(app.viewController()->getCommandInstance(service));
    }

    SimApp app;
};

}  // namespace tsrtest
