// The page's dialogs and window requests: native alerts titled with the app's name, answers as
// the page's dialog calls return them, and child windows when allowed.
#include <gtest/gtest.h>

#include "TSRWebViewEngine.h"
#include "TSRWebViewUIDelegate.h"
#include "platform/Dispatch.h"
#include "SimApp.h"

using namespace platform;
using tsrtest::SimApp;

namespace {

TEST(WebViewUIDelegate, DialogsAnswerWithWhatTheButtonMeans) {
    using K = Device::DialogKind;
    // One row is a dialog, the button tapped, the text typed if there is any, and the value the
    // page's call must return.
    struct Case {
        K kind;
        std::optional<std::string> defaultText;
        std::string button;
        std::optional<std::string> typed;
        Json buttons;
        Json value;
    };
    // For a prompt, OK returns the typed text, or the default text if nothing was typed: "Ann"
    // stays "Ann" until "Bob" is entered. Cancel returns null even after typing. With no default,
    // OK returns an empty string and not null, so the page can tell it from Cancel.
    const std::vector<Case> cases = {
        {K::Alert, std::nullopt, "OK", std::nullopt, {"OK"}, nullptr},
        {K::Confirm, std::nullopt, "OK", std::nullopt, {"OK", "Cancel"}, true},
        {K::Confirm, std::nullopt, "Cancel", std::nullopt, {"OK", "Cancel"}, false},
        {K::Prompt, "Ann", "OK", std::nullopt, {"OK", "Cancel"}, "Ann"},
        {K::Prompt, "Ann", "OK", "Bob", {"OK", "Cancel"}, "Bob"},
        {K::Prompt, "Ann", "Cancel", "Bob", {"OK", "Cancel"}, nullptr},
        {K::Prompt, std::nullopt, "OK", std::nullopt, {"OK", "Cancel"}, ""},
    };
    // One app serves all rows, so a dialog left open by one row would disturb the next.
    SimApp app;
    app.launch();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button + " " + c.value.dump());
        app.clearEvents();
        ASSERT_FALSE(app.device().runPageDialog(c.kind, "Question?", c.defaultText));
        auto alerts = app.eventsNamed("alert");
        // Asserted before the fields are read, since they are taken from the first event.
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]["title"], "Test App");
        EXPECT_EQ(alerts[0]["message"], "Question?");
        EXPECT_EQ(alerts[0]["buttons"], c.buttons);
        EXPECT_EQ(alerts[0].contains("textField"), c.kind == K::Prompt);
        EXPECT_TRUE(app.eventsNamed("dialogResult").empty()) << "the page waits for the user";

        ASSERT_FALSE(app.device().tapAlertButton(c.button, c.typed));
        auto results = app.eventsNamed("dialogResult");
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0]["value"], c.value);
        EXPECT_FALSE(app.viewController()->presentedViewController()) << "the dialog is gone";
    }
}

TEST(WebViewUIDelegate, ButtonTitlesComeFromTheAppsTranslations) {
    SimApp app;
    // The English titles are the lookup keys. The file is written before launch so that it is
    // there when the app starts.
    app.write("Base.lproj/Localizable.strings", "/* dialogs */\n\"OK\" = \"D'accord\";\n\"Cancel\" = \"Annuler\";\n");
    app.launch();
    for (auto kind : {Device::DialogKind::Confirm, Device::DialogKind::Prompt}) {
        app.clearEvents();
        ASSERT_FALSE(app.device().runPageDialog(kind, "Question?", std::nullopt));
        auto alerts = app.eventsNamed("alert");
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]["buttons"], (Json{"D'accord", "Annuler"}));
        // The button is found by its translated title, but the answer depends on its role:
        // "Annuler" gives false for a confirm and null for a prompt, just as "Cancel" does.
        ASSERT_FALSE(app.device().tapAlertButton("Annuler", std::nullopt));
        auto results = app.eventsNamed("dialogResult");
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0]["value"], kind == Device::DialogKind::Confirm ? Json(false) : Json());
    }
}

TEST(WebViewUIDelegate, WindowRequestsOpenInPlaceUnlessNewWindowsAreAllowed) {
    SimApp app;
    app.launch();
    app.clearEvents();
    NavigationAction action;
    action.request = UrlRequest(*Url::parse("https://example.org/popup"));
    // No target frame is how a page asks for a new window.
    action.targetFrame = std::nullopt;
    ASSERT_FALSE(app.device().openPageWindow(action));
    runUntilIdle();
    // AllowNewWindows is not set, so the address is loaded in the existing web view and no window
    // event appears.
    EXPECT_TRUE(app.eventsNamed("window").empty());
    auto loads = app.eventsNamed("load");
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0]["url"], "https://example.org/popup");

    // A request aimed at the main frame opens nothing.
    app.clearEvents();
    // The main frame already exists, so this is no request for a new window, and the load in place
    // must not happen either.
    action.targetFrame = FrameInfo{true};
    app.device().openPageWindow(action);
    EXPECT_TRUE(app.eventsNamed("load").empty());
}

TEST(WebViewUIDelegate, AllowedNewWindowsOpenAsChildWebViewsAndCloseFromThePage) {
    SimApp app;
    app.writeConfigWithPreferences({{"AllowNewWindows", "true"}});
    app.launch();
    auto engine = std::dynamic_pointer_cast<TSRWebViewEngine>(app.viewController()->webViewEngine());
    auto ui = engine->uiDelegate();
    app.clearEvents();

    NavigationAction action;
    // The child is judged by the same navigation delegate as the main view, and in file mode the
    // engine allows file addresses by default.
    action.request = UrlRequest(*Url::parse("file:///tmp/child.html"));
    action.targetFrame = std::nullopt;
    ASSERT_FALSE(app.device().openPageWindow(action));
    runUntilIdle();
    ASSERT_EQ(ui->windows().size(), 1u);
    auto child = std::dynamic_pointer_cast<SimWebView>(ui->windows()[0]->view());
    ASSERT_TRUE(child);
    // The child must be a web view of its own, and the next line checks that the engine still
    // holds the main one.
    EXPECT_NE(child, app.webView());
    EXPECT_EQ(app.webView(), std::dynamic_pointer_cast<SimWebView>(engine->engineWebView()));
    // This style leaves the main view in place beneath the child, where a full-screen presentation
    // would remove it.
    EXPECT_EQ(ui->windows()[0]->modalPresentationStyle, ViewController::PresentationStyle::OverCurrentContext);
    // With both delegates shared, the child's dialogs, window requests and navigations follow the
    // same rules as the main page's.
    EXPECT_EQ(child->uiDelegate(), app.webView()->uiDelegate());
    EXPECT_EQ(child->navigationDelegate(), app.webView()->navigationDelegate());
    auto windows = app.eventsNamed("window");
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0], (Json{{"event", "window"}, {"action", "opened"}, {"url", "file:///tmp/child.html"}}));
    // The child's load is taken as the latest one recorded.
    EXPECT_EQ(app.eventsNamed("load").back()["url"], "file:///tmp/child.html");

    ASSERT_FALSE(app.device().closePageWindow());
    EXPECT_TRUE(ui->windows().empty());
    windows = app.eventsNamed("window");
    // Events were not cleared in between, so the list holds the opening first and the closing
    // second.
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[1]["action"], "closed");
    EXPECT_FALSE(app.viewController()->presentedViewController());
    // A value here is the reason for refusal; a close that succeeds returns none, as asserted
    // above.
    EXPECT_TRUE(app.device().closePageWindow().has_value()) << "no child window is left";
}

}  // namespace
