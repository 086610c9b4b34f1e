// Runs the end-to-end tests on a real GTK window with WebKitGTK; needs a display (Xvfb will do).
#include <gtest/gtest.h>
#include <glib.h>

#include <cstdio>

#include "E2eSupport.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/gtk/GtkWebSandbox.h"

namespace {

std::shared_ptr<platform::GtkDevice> theDevice;
std::shared_ptr<platform::ViewController> theRoot;
std::optional<std::string> sandboxMissing;

// The window and its root controller live for the whole run; each test adds its web views to it.
class DeviceEnvironment : public testing::Environment {
public:
    void SetUp() override {
        theDevice = platform::GtkDevice::create();
        ASSERT_TRUE(theDevice) << "no display: run the tests under xvfb-run -a";
        theDevice->setEventSink([](const Json& event) { e2e::deviceEvents().push_back(event); });
        theDevice->setExternalLauncher([](const std::string&) {});
        platform::Device::setCurrent(theDevice);
        auto screen = theDevice->profile().screen;
        auto window = std::make_shared<platform::Window>(platform::Rect{0, 0, screen.width, screen.height});
        theRoot = std::make_shared<platform::ViewController>();
        window->setRootViewController(theRoot);
        window->makeKeyAndVisible();
        theDevice->showWindow(window);
        e2e::waitUntil([] { return false; }, 0.2);
    }
    void TearDown() override {
        theRoot.reset();
        platform::Device::setCurrent(nullptr);
        theDevice.reset();
    }
};

}  // namespace

namespace e2e {
platform::GtkDevice& device() { return *theDevice; }
std::shared_ptr<platform::ViewController> rootController() { return theRoot; }
const std::optional<std::string>& webSandboxMissing() { return sandboxMissing; }
}  // namespace e2e

int main(int argc, char** argv) {
    platform::initMainThread();
    // No accessibility bus under Xvfb: starting one only slows every run down.
    g_setenv("GTK_A11Y", "none", FALSE);
    g_setenv("NO_AT_BRIDGE", "1", FALSE);
    testing::InitGoogleTest(&argc, argv);
    // Chroots and containers often forbid what WebKit's sandbox needs: the tests then run without
    // it, here and in the runners they start (which inherit the setting), and say so.
    sandboxMissing = platform::webSandboxUnavailable();
    if (sandboxMissing) {
        printf("WebKit's sandbox cannot start here (%s): running the end-to-end tests without it "
               "(TESSARO_NO_WEB_SANDBOX=1)\n",
               sandboxMissing->c_str());
        fflush(stdout);
        platform::disableWebSandbox();
        g_setenv("TESSARO_NO_WEB_SANDBOX", "1", TRUE);
    }
    testing::AddGlobalTestEnvironment(new DeviceEnvironment);  // gtest owns environments
    return RUN_ALL_TESTS();
}
