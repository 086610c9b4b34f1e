// Observers of a user content controller hear of every later change, and gone observers are dropped.
#include <gtest/gtest.h>

#include "platform/WebView.h"

namespace {

struct CountingObserver : platform::UserContentObserver {
    void userContentDidChange(platform::UserContentController& controller) override {
        ++changes;
        lastHandlerCount = controller.handlers().size();
    }
    int changes = 0;
    size_t lastHandlerCount = 0;
};

struct NullHandler : platform::ScriptMessageHandler {
    void didReceiveScriptMessage(const platform::ScriptMessage&) override {}
};

}  // namespace

TEST(UserContentController, ObserversHearOfHandlerAndScriptChanges) {
    platform::UserContentController controller;
    auto observer = std::make_shared<CountingObserver>();
    controller.addObserver(observer);

    controller.addScriptMessageHandler(std::make_shared<NullHandler>(), "tessaro");
    EXPECT_EQ(observer->changes, 1);
    EXPECT_EQ(observer->lastHandlerCount, 1u);  // told after the change is made
    controller.addUserScript({"1;"});
    controller.removeScriptMessageHandler("tessaro");
    EXPECT_EQ(observer->changes, 3);
    EXPECT_EQ(observer->lastHandlerCount, 0u);

    observer.reset();  // a released observer is simply skipped
    controller.addUserScript({"2;"});
    EXPECT_EQ(controller.userScripts().size(), 2u);
}
