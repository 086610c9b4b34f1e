// The file transfer plug-in (with the file plug-in) in a view controller over a temporary bundle
// and data container on the simulated device; every answer a callback got, progress included.
#pragma once
#include <gtest/gtest.h>

#include "HttpTestServer.h"
#include "TSRFileTransfer.h"
#include "TestPki.h"
#include "file_fixture.h"
#include "platform/BackgroundTask.h"
#include "platform/Device.h"
#include "platform/http/Trust.h"
#include "platform/sim/SimDevice.h"

namespace tsrtest {

// Runs the plug-in through the same route a page uses: start puts a command on the view
// controller's queue, the plug-in answers through the web view engine, and RecordingEngine keeps
// the scripts. answersFor parses those scripts back into answers, so tests see what the page would
// receive. Nothing asynchronous moves on until a test turns the main loop.
class FileTransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The container root and main bundle are process-wide, so they are saved before being
        // replaced and TearDown can put them back for the next test.
        previousRoot = platform::AppContainer::root();
        previousBundle = platform::Bundle::mainBundle();
        device = std::make_shared<platform::SimDevice>();
        platform::Device::setCurrent(device);
        // Maps the feature names to the plug-in classes. It has to be written before the parser
        // reads it, and getCommandInstance below finds both plug-ins only through this
        // configuration.
        bundleDir.write("config.xml",
                        "<?xml version='1.0' encoding='utf-8'?>\n<widget>\n"
                        "  <feature name=\"File\"><param name=\"ios-package\" value=\"TSRFile\"/></feature>\n"
                        "  <feature name=\"FileTransfer\"><param name=\"ios-package\" value=\"TSRFileTransfer\"/>"
                        "</feature>\n</widget>\n");
        platform::Bundle::setMainBundle(platform::Bundle::bundleWithPath(bundleDir.path()));
        platform::AppContainer::setRoot(containerDir.path());
        platform::http::DeviceAnchors::setFolder(anchorsDir.path());
        TSRConfigParser parser;
        ASSERT_TRUE(parser.parseFile(bundleDir.path() + "/config.xml"));
        vc = TSRViewController::create();
        engine = std::make_shared<RecordingEngine>();
        vc->setWebViewEngine(engine);
        vc->applyConfiguration(parser);
        ASSERT_TRUE(vc->getCommandInstance("File"));
        plugin = std::dynamic_pointer_cast<TSRFileTransfer>(vc->getCommandInstance("FileTransfer"));
        ASSERT_TRUE(plugin);
    }

    void TearDown() override {
        // gtest calls TearDown even when an ASSERT in SetUp failed, so vc may still be null.
        if (vc) vc->tearDown();
        // Lets work already posted finish while the root still points at the temporary container;
        // only then are the old values restored.
        platform::runUntilIdle();
        plugin.reset();
        platform::Bundle::setMainBundle(previousBundle);
        platform::AppContainer::setRoot(previousRoot);
    }

    // Returns the callback id, such as "FileTransfer1", without turning the loop. Ids are numbered
    // within a test, so answers of several commands stay apart.
    std::string start(const std::string& action, Json arguments) {
        const std::string id = "FileTransfer" + std::to_string(++nextId);
        vc->commandQueue()->execute(TSRInvokedUrlCommand(std::move(arguments), id, "FileTransfer", action));
        return id;
    }
    // Runs an action until everything it started is done; its final answer.
    Answer call(const std::string& action, Json arguments) {
        std::string id = start(action, std::move(arguments));
        platform::runUntilIdle();
        return answerFor(id);
    }

    // Every answer the callback got, in order.
    std::vector<Answer> answersFor(const std::string& id) const {
        // The closing quote and comma belong to the prefix so that FileTransfer1 does not also
        // match the scripts of FileTransfer10.
        const std::string prefix = "tessaro.require('tessaro/exec').nativeCallback('" + id + "',";
        std::vector<Answer> answers;
        for (const auto& script : engine->scripts) {
            if (script.rfind(prefix, 0) != 0) continue;
            std::string rest = script.substr(prefix.size());
            // Only the first comma separates the status, as the message may hold commas of its
            // own. From 1,{"a":2},1, 1) come status 1 and the tail {"a":2},1, 1).
            size_t comma = rest.find(',');
            Answer answer;
            answer.status = std::stoi(rest.substr(0, comma));
            std::string tail = rest.substr(comma + 1);
            // The last six characters hold the keep flag and the closing bracket. With ",1, 1)"
            // the callback stays open for more answers; cutting them off leaves the JSON message,
            // {"a":2} in the example.
            answer.keep = tail.compare(tail.size() - 6, 6, ",1, 1)") == 0;
            answer.message = Json::parse(tail.substr(0, tail.size() - 6));
            answers.push_back(std::move(answer));
        }
        return answers;
    }
    // Gives the latest answer, which is the final one only once the transfer has ended; before
    // that it can be a progress event. Without any answer it is a default Answer.
    Answer answerFor(const std::string& id) const {
        auto all = answersFor(id);
        return all.empty() ? Answer{} : all.back();
    }
    // Progress is told apart by the keep flag alone, whatever the message holds.
    std::vector<Answer> progressOf(const std::string& id) const {
        std::vector<Answer> progress;
        for (auto& a : answersFor(id))
            if (a.keep) progress.push_back(a);
        return progress;
    }

    // upload arguments: source, server, key, name, type, params, trustAllHosts, chunked, headers, id, method.
    static Json uploadArgs(const std::string& source, const std::string& server, Json params = nullptr,
                           bool chunked = true, Json headers = nullptr, const std::string& key = "file",
                           const std::string& name = "f.txt", const std::string& type = "text/plain",
                           const std::string& id = "up1", bool trustAllHosts = false) {
        // The plug-in reads arguments by position. trustAllHosts comes last among the parameters
        // but seventh in the array, and unset params or headers are passed as JSON null.
        return Json::array({source, server, key, name, type, params, trustAllHosts, chunked, headers, id, "POST"});
    }
    // download arguments: source, target, trustAllHosts, id, headers.
    static Json downloadArgs(const std::string& source, const std::string& target, bool trustAllHosts = false,
                             const std::string& id = "down1", Json headers = nullptr) {
        return Json::array({source, target, trustAllHosts, id, headers});
    }

    // Asks for the path on each call, so it follows the root set in SetUp and is meaningful only
    // until TearDown restores the old one.
    std::string documents() const { return platform::AppContainer::documentsPath(); }

    LogCapture log;
    TempDir bundleDir;
    TempDir containerDir;
    TempDir anchorsDir;
    std::shared_ptr<platform::SimDevice> device;
    std::shared_ptr<TSRViewController> vc;
    std::shared_ptr<RecordingEngine> engine;
    std::shared_ptr<TSRFileTransfer> plugin;
    int nextId = 0;
    std::string previousRoot;
    std::shared_ptr<platform::Bundle> previousBundle;
};

}  // namespace tsrtest
