// A view controller over a temporary bundle, with a recording engine: the bridge without a page.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TSRCommandDelegateImpl.h"
#include "TSRCommandQueue.h"
#include "TSRConfigParser.h"
#include "TSRViewController.h"
#include "TestSupport.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"

namespace tsrtest {

// Used twice in SetUp, as the bundle's config.xml and as the parser's input, so the file and the
// applied configuration agree.
inline const char* kBridgeConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<widget id="org.example.test" version="1.0.0">
  <feature name="Echo"><param name="ios-package" value="EchoPlugin"/></feature>
  <feature name="Console"><param name="ios-package" value="TSRLogger"/></feature>
  <feature name="Ghost"><param name="ios-package" value="NoSuchClass"/></feature>
  <content src="index.html"/>
</widget>)";

// Gives each test its own bundle, controller and engine. The bundle becomes the main one before
// the controller is created.
class BridgeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        bundleDir.write("config.xml", kBridgeConfig);
        bundleDir.write("www/index.html", "<html></html>");
        platform::Bundle::setMainBundle(platform::Bundle::bundleWithPath(bundleDir.path()));
        vc = TSRViewController::create();
        TSRConfigParser parser;
        // A failure here ends SetUp, and gtest then skips the test body but still runs TearDown.
        ASSERT_TRUE(parser.parse(kBridgeConfig));
        vc->applyConfiguration(parser);
        engine = std::make_shared<RecordingEngine>();
        vc->setWebViewEngine(engine);
    }
    // The order matters: the controller is released first, work still queued then runs while the
    // main bundle is set, and only then is the bundle taken away. The folder goes last, with the
    // fixture's members.
    void TearDown() override {
        vc.reset();
        platform::runUntilIdle();
        platform::Bundle::setMainBundle(nullptr);
    }

    std::shared_ptr<TSRCommandQueue> queue() { return vc->commandQueue(); }
    std::shared_ptr<TSRCommandDelegateImpl> delegate() { return vc->commandDelegateImpl(); }
    // Null when the controller has no Echo instance or it is of another class.
    std::shared_ptr<EchoPlugin> echo() { return std::dynamic_pointer_cast<EchoPlugin>(vc->getCommandInstance("Echo")); }

    TempDir bundleDir;
    std::shared_ptr<TSRViewController> vc;
    std::shared_ptr<RecordingEngine> engine;
};

// The callback script the shell sends for an OK result carrying `json`.
inline std::string okCallback(const std::string& id, const std::string& json, int keep = 0) {
    return "tessaro.require('tessaro/exec').nativeCallback('" + id + "',1," + json + "," + std::to_string(keep) +
           ", 1)";
}

}  // namespace tsrtest
