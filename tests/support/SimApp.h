// A small app on the simulated device for tests: a bundle folder (Info.plist, config.xml, www/),
// a data container, the device as the current one, and the events it emits.
#pragma once
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "TSRAppDelegate.h"
#include "TSRViewController.h"
#include "TestSupport.h"
#include "platform/Json.h"
#include "platform/sim/SimDevice.h"
#include "platform/sim/SimWebView.h"

namespace tsrtest {

class SimApp {
public:
    SimApp();
    ~SimApp();
    SimApp(const SimApp&) = delete;
    SimApp& operator=(const SimApp&) = delete;

    // config.xml made of the given elements inside <widget> (default: the start page and an Echo service).
    void writeConfig(const std::string& elements);
    // Same, with preferences added to the default elements.
    void writeConfigWithPreferences(const std::map<std::string, std::string>& preferences,
                                    const std::string& moreElements = "");
    void writeInfo(const std::string& extraPlistEntries);
    void write(const std::string& relative, const std::string& content) const { bundle_.write(relative, content); }
    void remove(const std::string& relative) const;

    // Launches through the application delegate and runs until idle.
    void launch();
    // Launches without running the main loop; with a URL, the system asks the app to open it right
    // after launching, as when another app opened this one.
    void start(const std::optional<platform::Url>& openedWith = std::nullopt);
    std::shared_ptr<TSRAppDelegate> appDelegate() const { return delegate_; }
    std::shared_ptr<TSRViewController> viewController() const;
    std::shared_ptr<platform::SimWebView> webView() const { return device_->pageWebView(); }
    platform::SimDevice& device() const { return *device_; }

    const std::string& bundlePath() const { return bundle_.path(); }
    const std::string& dataPath() const { return data_.path(); }
    std::string wwwPath() const { return bundle_.path() + "/www"; }

    std::vector<Json> events() const { return events_; }
    std::vector<Json> eventsNamed(const std::string& name) const;
    void clearEvents() { events_.clear(); }
    // The scripts of eval events, in order.
    std::vector<std::string> evaluatedScripts() const;

    static const char* kDefaultElements;

private:
    TempDir bundle_;
    TempDir data_;
    std::shared_ptr<platform::SimDevice> device_;
    std::shared_ptr<TSRAppDelegate> delegate_;
    std::vector<Json> events_;
};

}  // namespace tsrtest
