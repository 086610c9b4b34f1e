// A view controller with the file plug-in over a temporary bundle and data container, and a way
// to run one action and read back the answer the page would get.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "TSRCommandQueue.h"
#include "TSRConfigParser.h"
#include "TSRFile.h"
#include "TSRViewController.h"
#include "PluginHost.h"
#include "TestSupport.h"
#include "platform/AppContainer.h"
#include "platform/Authorization.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"

namespace tsrtest {

struct Answer {
    int status = -1;  // -1: no answer came
    Json message;
    bool keep = false;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// The answers sent to a callback id, in order, read from the callback scripts the shell evaluated.
inline std::vector<Answer> answersIn(const std::vector<std::string>& scripts, const std::string& id) {
    const std::string prefix = "tessaro.require('tessaro/exec').nativeCallback('" + id + "',";
    std::vector<Answer> answers;
    for (const auto& script : scripts) {
        if (script.rfind(prefix, 0) != 0) continue;
        std::string rest = script.substr(prefix.size());
        size_t comma = rest.find(',');
        Answer answer;
        answer.status = std::stoi(rest.substr(0, comma));
        std::string tail = rest.substr(comma + 1);
        // The message is what lies between the status and ",<keep>, 1)".
        answer.keep = tail.compare(tail.size() - 6, 6, ",1, 1)") == 0;
        answer.message = Json::parse(tail.substr(0, tail.size() - 6));
        answers.push_back(std::move(answer));
    }
    return answers;
}

class FilePluginTest : public ::testing::Test {
protected:
    using Preferences = std::vector<std::pair<std::string, std::string>>;

    void SetUp() override {
        platform::Authorization::reset();
        start({});
    }

    void TearDown() override {
        if (vc) vc->tearDown();
        platform::runUntilIdle();
        // Process-wide state goes back to what other tests expect.
        platform::Authorization::reset();
    }

    // (Re)starts the view controller with config.xml holding these preferences.
    void start(const Preferences& preferences) {
        if (vc) vc->tearDown();
        std::string xml = "<?xml version='1.0' encoding='utf-8'?>\n<widget>\n"
                          "  <feature name=\"File\"><param name=\"ios-package\" value=\"TSRFile\"/></feature>\n";
        for (const auto& [name, value] : preferences)
            xml += "  <preference name=\"" + name + "\" value=\"" + value + "\"/>\n";
        xml += "</widget>\n";
        bundleDir.write("config.xml", xml);
        ASSERT_TRUE(startViewController(bundleDir.path(), containerPath.empty() ? containerDir.path() : containerPath,
                                        vc, engine));
        plugin = std::dynamic_pointer_cast<TSRFile>(vc->getCommandInstance("File"));
        ASSERT_TRUE(plugin);
    }

    // Runs an action, waits for everything it started, and returns the answer sent to its callback.
    Answer call(const std::string& action, Json arguments) {
        const std::string id = "File" + std::to_string(++nextId);
        vc->commandQueue()->execute(TSRInvokedUrlCommand(std::move(arguments), id, "File", action));
        platform::runUntilIdle();
        return answerFor(id);
    }

    Answer answerFor(const std::string& id) const {
        auto answers = answersIn(engine->scripts, id);
        return answers.empty() ? Answer{} : answers.back();
    }

    std::string container() const { return platform::AppContainer::root(); }
    std::string documents() const { return platform::AppContainer::documentsPath(); }
    std::string library() const { return platform::AppContainer::libraryPath(); }
    std::string tmp() const { return platform::AppContainer::tmpPath(); }

    LogCapture quietLog;  // keeps expected log lines out of the test output
    ProcessStateGuard processState;  // declared first: restores after everything else is gone
    TempDir bundleDir;
    TempDir containerDir;
    std::string containerPath;  // the container given to the app, when not containerDir itself
    std::shared_ptr<TSRViewController> vc;
    std::shared_ptr<RecordingEngine> engine;
    std::shared_ptr<TSRFile> plugin;
    int nextId = 0;
};

}  // namespace tsrtest
