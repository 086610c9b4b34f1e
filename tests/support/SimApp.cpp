/*
 * Builds an app in temporary folders and installs it as the process-wide bundle, container and
 * device. A test may rewrite the files, then calls launch or start, and reads what the device
 * reported from events_. Since that state is global, two of these objects alive at once would
 * replace each other's bundle and device.
 */
#include "SimApp.h"

#include <filesystem>

#include "platform/AppContainer.h"
#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/UserDefaults.h"

namespace tsrtest {

// Ends with a line break, so more elements can be appended directly.
const char* SimApp::kDefaultElements = R"(<content src="index.html" />
<feature name="Echo"><param name="ios-package" value="EchoPlugin" /></feature>
)";

namespace {
// The dict and plist are left open here; writeInfo adds the extra entries and closes them.
const char* kInfoStart = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>org.orvane.tessaro.test</string>
<key>CFBundleDisplayName</key><string>Test App</string>
<key>CFBundleExecutable</key><string>TestApp</string>
<key>CFBundleVersion</key><string>3</string>
<key>CFBundleShortVersionString</key><string>1.2.3</string>
)";
}  // namespace

SimApp::SimApp() : device_(std::make_shared<platform::SimDevice>()) {
    writeInfo("");
    writeConfig(kDefaultElements);
    write("www/index.html", "<!doctype html><html><head><title>Start</title></head><body>start</body></html>");
    platform::Bundle::setMainBundle(platform::Bundle::bundleWithPath(bundle_.path()));
    platform::AppContainer::setRoot(data_.path());
    platform::UserDefaults::resetStandard();
    // The sink captures this, and the device is shared and may outlive the object, so the
    // destructor has to clear it.
    device_->setEventSink([this](const Json& event) { events_.push_back(event); });
    platform::Device::setCurrent(device_);
    platform::Application::shared().reset();
}

// The order matters: the delegate is released first, then the loop is drained while the device and
// bundle are still current, so work queued by the teardown can finish. The sink goes after that,
// as those last steps may still emit events.
SimApp::~SimApp() {
    platform::Application::shared().reset();
    delegate_.reset();
    platform::runUntilIdle();
    device_->setEventSink({});
    platform::Device::setCurrent(nullptr);
    platform::Bundle::setMainBundle(nullptr);
}

void SimApp::writeConfig(const std::string& elements) {
    write("config.xml", "<?xml version='1.0' encoding='utf-8'?>\n<widget id=\"org.orvane.tessaro.test\" "
                        "version=\"1.0.0\">\n" + elements + "</widget>\n");
}

// The map writes preferences in name order. Names and values go in unescaped, so a caller must
// escape characters such as & and quotes itself.
void SimApp::writeConfigWithPreferences(const std::map<std::string, std::string>& preferences,
                                        const std::string& moreElements) {
    std::string elements = kDefaultElements;
    for (const auto& [name, value] : preferences)
        elements += "<preference name=\"" + name + "\" value=\"" + value + "\" />\n";
    writeConfig(elements + moreElements);
}

void SimApp::writeInfo(const std::string& extraPlistEntries) {
    write("Info.plist", std::string(kInfoStart) + extraPlistEntries + "</dict></plist>\n");
    // The bundle reads its Info.plist when it is made.
    platform::Bundle::setMainBundle(platform::Bundle::bundleWithPath(bundle_.path()));
}

// Removes a file or a whole folder; a missing path or a file system error is ignored. An empty
// path would name the bundle folder itself.
void SimApp::remove(const std::string& relative) const {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(bundle_.path()) / relative, ec);
}

void SimApp::launch() {
    start();
    platform::runUntilIdle();
}

// Each call makes a new delegate, and with it viewController() moves on to the new launch.
void SimApp::start(const std::optional<platform::Url>& openedWith) {
    delegate_ = std::make_shared<TSRAppDelegate>();
    auto& application = platform::Application::shared();
    application.setDelegate(delegate_);
    application.launch(openedWith);
    // The URL is given twice, first as a launch option and then as an open request, which is
    // skipped when the launch failed.
    if (openedWith && !application.launchFailure()) application.openURL(*openedWith);
}

std::shared_ptr<TSRViewController> SimApp::viewController() const {
    return delegate_ ? delegate_->viewController() : nullptr;
}

std::vector<Json> SimApp::eventsNamed(const std::string& name) const {
    std::vector<Json> out;
    for (const auto& e : events_)
        if (e.value("event", "") == name) out.push_back(e);
    return out;
}

// Expects each eval event to carry a string script; a value of another type throws.
std::vector<std::string> SimApp::evaluatedScripts() const {
    std::vector<std::string> out;
    for (const auto& e : eventsNamed("eval")) out.push_back(e["script"].get<std::string>());
    return out;
}

}  // namespace tsrtest
