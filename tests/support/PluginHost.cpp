/*
 * Switches the process-wide bundle and container to a test's folders and starts a view controller
 * there; the guard puts the earlier values back.
 */
#include "PluginHost.h"

#include "TSRConfigParser.h"
#include "platform/AppContainer.h"
#include "platform/Bundle.h"

namespace tsrtest {

ProcessStateGuard::ProcessStateGuard()
    : bundle_(platform::Bundle::mainBundle()), root_(platform::AppContainer::root()) {}

ProcessStateGuard::~ProcessStateGuard() {
    platform::Bundle::setMainBundle(bundle_);
    platform::AppContainer::setRoot(root_);
}

// Makes no guard itself, so the caller needs one beforehand. On false the bundle and container
// stay switched, while vc and engine are untouched.
bool startViewController(const std::string& bundlePath, const std::string& containerPath,
                         std::shared_ptr<TSRViewController>& vc, std::shared_ptr<RecordingEngine>& engine) {
    platform::Bundle::setMainBundle(platform::Bundle::bundleWithPath(bundlePath));
    platform::AppContainer::setRoot(containerPath);
    TSRConfigParser parser;
    if (!parser.parseFile(bundlePath + "/config.xml")) return false;
    vc = TSRViewController::create();
    engine = std::make_shared<RecordingEngine>();
    vc->setWebViewEngine(engine);
    vc->applyConfiguration(parser);
    return true;
}

}  // namespace tsrtest
