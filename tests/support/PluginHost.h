// What the plug-in fixtures share: the process-wide bundle and data container put back after each
// test, and a view controller started from a bundle folder's config.xml with a recording engine in
// place of the page.
#pragma once
#include <memory>
#include <string>

#include "TSRViewController.h"
#include "TestSupport.h"

namespace platform {
class Bundle;
}

namespace tsrtest {

// Saves the main bundle and the container root when made, restores them when it goes.
class ProcessStateGuard {
public:
    ProcessStateGuard();
    ~ProcessStateGuard();
    ProcessStateGuard(const ProcessStateGuard&) = delete;
    ProcessStateGuard& operator=(const ProcessStateGuard&) = delete;

private:
    std::shared_ptr<platform::Bundle> bundle_;
    std::string root_;
};

// Makes `bundlePath` the main bundle and `containerPath` the data container, then starts a view
// controller from the bundle's config.xml with a fresh recording engine. False when config.xml
// does not parse.
bool startViewController(const std::string& bundlePath, const std::string& containerPath,
                         std::shared_ptr<TSRViewController>& vc, std::shared_ptr<RecordingEngine>& engine);

}  // namespace tsrtest
