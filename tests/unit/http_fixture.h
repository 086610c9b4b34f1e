// The HTTP plug-in (with the file plug-in) in a view controller over a temporary bundle and data
// container on the simulated device, a way to run one action and read its answer, and the
// device anchors in a folder of the test's own.
#pragma once
#include <gtest/gtest.h>

#include "HttpTestServer.h"
#include "TessaroHttpPlugin.h"
#include "TestPki.h"
#include "file_fixture.h"
#include "platform/Device.h"
#include "platform/http/Trust.h"
#include "platform/sim/SimDevice.h"

namespace tsrtest {

// Each test gets a throwaway app: a simulated device, a bundle with a config.xml and certificate
// files, and a view controller whose script engine records what native code evaluates. start()
// queues a command under a fresh callback id, platform::runUntilIdle() lets the work finish, and
// answerFor() searches the recorded scripts for that id; call() chains the three. A derived
// fixture that overrides SetUp or TearDown must call the ones here, because vc, engine and plugin
// are set nowhere else.
class HttpPluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = std::make_shared<platform::SimDevice>();
        platform::Device::setCurrent(device);
        // The lambda keeps a plain pointer to this fixture while the device is shared with
        // platform::Device, so TearDown has to take the sink off again.
        device->setEventSink([this](const Json& event) { events.push_back(event); });
        const TestPki& pki = TestPki::shared();
        std::filesystem::create_directories(bundleDir.path() + "/www/certificates");
        writeDer(pki.server.certificate.get(), bundleDir.path() + "/www/certificates/server.cer");
        bundleDir.write("www/certificates/broken.cer", "this is not DER");
        bundleDir.write("config.xml",
                        "<?xml version='1.0' encoding='utf-8'?>\n<widget>\n"
                        "  <feature name=\"File\"><param name=\"ios-package\" value=\"TSRFile\"/></feature>\n"
                        "  <feature name=\"Http\"><param name=\"ios-package\" value=\"TessaroHttpPlugin\"/></feature>\n"
                        "</widget>\n");
        platform::http::DeviceAnchors::setFolder(anchorsDir.path());
        ASSERT_TRUE(startViewController(bundleDir.path(), containerDir.path(), vc, engine));
        plugin = std::dynamic_pointer_cast<TessaroHttpPlugin>(vc->getCommandInstance("Http"));
        ASSERT_TRUE(plugin);
    }

    void TearDown() override {
        // gtest runs TearDown even after a fatal failure in SetUp, so vc may still be null here.
        if (vc) vc->tearDown();
        // Work that the teardown leaves queued runs now, while the members it may touch still
        // exist.
        platform::runUntilIdle();
        device->setEventSink(nullptr);
    }

    // Trusts the test CA on this device, as the control op addRootCert does.
    void trustTestCa() {
        // The file lies beside the anchors folder, not in it, so the folder gains nothing but what
        // addRootCertificate puts there.
        std::string pem = anchorsDir.path() + "/../ca-" + std::to_string(getpid()) + ".pem";
        writePem(TestPki::shared().ca.certificate.get(), pem);
        ASSERT_EQ(platform::http::DeviceAnchors::addRootCertificate(pem), std::nullopt);
        std::filesystem::remove(pem);
    }

    // Sends an action and waits until it and everything it started is done.
    Answer call(const std::string& action, Json arguments) {
        std::string id = start(action, std::move(arguments));
        platform::runUntilIdle();
        return answerFor(id);
    }

    // Returns without turning the main loop, so a test can issue a second command while the first
    // is still running.
    std::string start(const std::string& action, Json arguments) {
        const std::string id = "Http" + std::to_string(++nextId);
        vc->commandQueue()->execute(TSRInvokedUrlCommand(std::move(arguments), id, "Http", action));
        return id;
    }

    // For "Http1" a script ending in "'Http1',1,{...},1, 1)" splits into status 1, the JSON, and a
    // fixed six-character tail that sets keep. The last matching script wins; with no match the
    // answer keeps its defaults, status -1 among them.
    Answer answerFor(const std::string& id) const {
        const std::string prefix = "tessaro.require('tessaro/exec').nativeCallback('" + id + "',";
        Answer answer;
        for (const auto& script : engine->scripts) {
            if (script.rfind(prefix, 0) != 0) continue;
            std::string rest = script.substr(prefix.size());
            size_t comma = rest.find(',');
            answer.status = std::stoi(rest.substr(0, comma));
            std::string tail = rest.substr(comma + 1);
            answer.keep = tail.compare(tail.size() - 6, 6, ",1, 1)") == 0;
            answer.message = Json::parse(tail.substr(0, tail.size() - 6));
        }
        return answer;
    }

    // get/delete/head/options arguments.
    static Json noData(const std::string& url, Json headers = Json::object(), bool follow = true,
                       const std::string& responseType = "text", double timeout = 10, Json reqId = 1) {
        // The plug-in reads arguments by position, so the order here is part of the contract.
        // reqId is what an abort names, not the callback id.
        return Json::array({url, headers, 0, timeout, follow, responseType, reqId});
    }
    // post/put/patch arguments.
    static Json withData(const std::string& url, Json data, const std::string& encoding, Json headers = Json::object(),
                         const std::string& responseType = "text", Json reqId = 1) {
        return Json::array({url, data, encoding, headers, 0, 10, true, responseType, reqId});
    }

    std::string documents() const { return platform::AppContainer::documentsPath(); }

    ProcessStateGuard processState;  // declared first: restores after everything else is gone
    LogCapture log;
    TempDir bundleDir;
    TempDir containerDir;
    TempDir anchorsDir;
    std::shared_ptr<platform::SimDevice> device;
    std::vector<Json> events;
    std::shared_ptr<TSRViewController> vc;
    std::shared_ptr<RecordingEngine> engine;
    std::shared_ptr<TessaroHttpPlugin> plugin;
    int nextId = 0;
};

}  // namespace tsrtest
