// The runner's control lines (JSON Lines on stdin) against a launched app on the simulated
// device: no line crashes the runner; a line that is no JSON object with an "op" gives exactly
// one error event and nothing else; and after every line the session still answers.
#include <glib.h>

#include <filesystem>

#include "ControlSession.h"
#include "FuzzCheck.h"
#include "TSRAppDelegate.h"
#include "platform/AppContainer.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/JsonLenient.h"
#include "platform/UserDefaults.h"
#include "platform/sim/SimDevice.h"

namespace {
void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    g_file_set_contents(path.c_str(), text.data(), static_cast<gssize>(text.size()), nullptr);
}

// One app for the whole run: a bundle and a data container in a temporary folder.
struct Runner {
    std::filesystem::path dir;
    std::shared_ptr<platform::SimDevice> device = std::make_shared<platform::SimDevice>();
    std::shared_ptr<TSRAppDelegate> delegate = std::make_shared<TSRAppDelegate>();
    std::vector<Json> events;
    std::unique_ptr<ControlSession> session;

    Runner() {
        fuzz::quietLogs();
        gchar* made = g_dir_make_tmp("tsr-fuzz-control-XXXXXX", nullptr);
        dir = made;
        g_free(made);
        writeFile(dir / "bundle/Info.plist", R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>org.example.fuzz</string><key>CFBundleExecutable</key><string>Fuzz</string>
</dict></plist>)");
        writeFile(dir / "bundle/config.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<widget id="org.example.fuzz" version="1.0.0"><content src="index.html"/><allow-navigation href="https://*.example.com/*"/></widget>)");
        writeFile(dir / "bundle/www/index.html", "<!doctype html><html><body>fuzz</body></html>");
        std::filesystem::create_directories(dir / "data");
        platform::Bundle::setMainBundle(platform::Bundle::bundleWithPath((dir / "bundle").string()));
        platform::AppContainer::setRoot((dir / "data").string());
        platform::UserDefaults::resetStandard();
        device->setEventSink([this](const Json& event) { events.push_back(event); });
        platform::Device::setCurrent(device);
        auto& application = platform::Application::shared();
        application.setDelegate(delegate);
        application.launch();
        platform::runUntilIdle();
        // Waiting is not what is fuzzed here: a line may ask for hours.
        ControlSession::LoopHooks hooks{[](double) {}, [] { platform::runUntilIdle(); }};
        session = std::make_unique<ControlSession>(*device, application, hooks);
    }
    // Taken down the way the runner does before it exits, before the process's own statics go.
    ~Runner() {
        session.reset();
        platform::Application::shared().reset();
        delegate.reset();
        platform::runUntilIdle();
        device->setEventSink({});
        platform::Device::setCurrent(nullptr);
        platform::Bundle::setMainBundle(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

bool isUsableLine(std::string_view text) {
    Json line = tsrParseLenient(text);
    return line.is_object() && line.contains("op") && line["op"].is_string();
}

size_t errorEvents(const std::vector<Json>& events) {
    size_t n = 0;
    for (const auto& e : events) n += e.value("event", "") == "error";
    return n;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Runner runner;
    for (auto line : fuzz::split(fuzz::asText(data, size), '\n', 16)) {
        runner.events.clear();
        const auto outcome = runner.session->handleLine(line);
        const bool blank = line.find_first_not_of(" \t\r\n") == std::string_view::npos;
        if (blank) {
            FUZZ_CHECK(runner.events.empty() && outcome == ControlSession::Outcome::Continue, "a blank line did something");
        } else if (!isUsableLine(line)) {
            FUZZ_CHECK(runner.events.size() == 1 && errorEvents(runner.events) == 1 &&
                           outcome == ControlSession::Outcome::Continue,
                       "%zu events for the unusable line \"%s\"", runner.events.size(), fuzz::shown(line).c_str());
        }
        // Whatever came before, the session answers the next line.
        runner.events.clear();
        runner.session->handleLine(R"({"op":"no such op"})");
        FUZZ_CHECK(runner.events.size() == 1 && errorEvents(runner.events) == 1, "the session stopped answering after \"%s\"",
                   fuzz::shown(line).c_str());
        if (outcome == ControlSession::Outcome::Quit) break;
    }
    return 0;
}
