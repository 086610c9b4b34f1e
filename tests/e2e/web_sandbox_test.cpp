// The runner where WebKit's sandbox cannot start (a chroot whose root is not a mount point, as CI
// systems and containers give): a clear refusal instead of WebKit's abort, and the page running
// in the window with the opt-out.
#include <gtest/gtest.h>
#include <unistd.h>

#include "RunnerProcess.h"
#include "TestApp.h"

using e2e::RunnerProcess;
using e2e::TestApp;

namespace {

constexpr int kNoChroot = 125;  // in-chroot.sh could not set one up

// Runs the runner where the sandbox cannot start, with the opt-outs the tests inherit removed.
RunnerProcess::Launch whereTheSandboxCannotStart() {
    RunnerProcess::Launch launch;
    launch.unsetEnvironment = {"TESSARO_NO_WEB_SANDBOX", "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"};
    if (!e2e::webSandboxMissing()) launch.wrapper = {TSR_SOURCE_DIR "/tests/e2e/in-chroot.sh"};
    return launch;
}

}  // namespace

TEST(WebSandbox, RunnerRefusesWhereItCannotStartAndRunsThePageWithTheOptOut) {
    if (!e2e::webSandboxMissing() && geteuid() != 0) GTEST_SKIP() << "a chroot needs root";
    TestApp app("", {{"index.html", e2e::bridgePage()}});
    {
        RunnerProcess refused(app.runArguments(), whereTheSandboxCannotStart());
        ASSERT_TRUE(refused.started());
        EXPECT_FALSE(refused.waitFor(e2e::event("ready"), 30));
        const int status = refused.finish();
        if (status == kNoChroot) GTEST_SKIP() << "no chroot here: " << refused.transcript();
        EXPECT_EQ(status, 1) << refused.transcript();
        const std::string said = refused.transcript();
        EXPECT_NE(said.find("tessaro-run: WebKit's sandbox for web content cannot start here: "), std::string::npos)
            << said;
        if (!e2e::webSandboxMissing()) {
            EXPECT_NE(said.find("the root directory is not a mount point (a chroot)"), std::string::npos) << said;
        }
        EXPECT_NE(said.find("tessaro-run --headless BUNDLE"), std::string::npos) << said;
        EXPECT_NE(said.find("tessaro-run --no-web-sandbox BUNDLE"), std::string::npos) << said;
        EXPECT_EQ(said.find("Trace/breakpoint"), std::string::npos) << said;
    }
    for (bool byFlag : {true, false}) {
        SCOPED_TRACE(byFlag ? "--no-web-sandbox" : "TESSARO_NO_WEB_SANDBOX=1");
        auto launch = whereTheSandboxCannotStart();
        if (!byFlag) launch.wrapper.insert(launch.wrapper.begin(), {"/usr/bin/env", "TESSARO_NO_WEB_SANDBOX=1"});
        RunnerProcess runner(app.runArguments(byFlag ? std::vector<std::string>{"--no-web-sandbox"}
                                                     : std::vector<std::string>{}),
                             launch);
        ASSERT_TRUE(runner.waitFor(e2e::event("ready"), 60)) << runner.transcript();
        EXPECT_EQ(runner.received(e2e::logContaining("WebKit's web-content sandbox is off")).size(), 1u)
            << runner.transcript();
        runner.send(e2e::script("tessaro.exec(function (g) { log('greeted: ' + g); }, null, 'Greeter', 'greet', ['Ann'])"));
        EXPECT_TRUE(runner.waitFor(e2e::logLine("greeted: Hello, Ann!"))) << runner.transcript();
        runner.send({{"op", "quit"}});
        EXPECT_EQ(runner.finish(), 0) << runner.transcript();
    }
}
