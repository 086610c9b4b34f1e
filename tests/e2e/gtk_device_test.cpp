// The desktop device: page dialogs answered through alerts in the window, new windows as child web
// views, the view tree in widgets, and URLs handed to other applications.
#include <gtest/gtest.h>

#include "E2eSupport.h"
#include "platform/gtk/GtkViewPeer.h"

using e2e::PageFixture;

namespace {

const char* kPage = R"html(<!doctype html><html><head><title>Dialogs</title></head><body>
<a id="blank" href="child.html" target="_blank">new window</a>
</body></html>)html";

// Starts a dialog from a timer, so the evaluation itself returns at once.
void startInPage(platform::WebView& view, const std::string& call) {
    // alert, confirm and prompt hold up the page's script until they are answered, so calling one
    // directly would leave the evaluation waiting for a dialog that this same test has to answer.
    // __done is reset first, so that a true left by an earlier case is not taken for this one. The
    // final 0 makes the result a plain number.
    e2e::evaluate(view, "window.__done = false; setTimeout(function () { window.__r = " + call +
                            "; window.__done = true; }, 0); 0");
}

}  // namespace

// Every case makes the same round trip: start the dialog, wait for the alert, check what was
// shown, tap, then compare the value the script got back with the one recorded in the dialogResult
// event.
TEST(GtkDevice, PageDialogsAreShownAndAnsweredByTaps) {
    PageFixture page;
    page.folder.write("index.html", kPage);
    ASSERT_TRUE(page.load("index.html"));
    struct Case {
        std::string call;
        std::vector<std::string> buttons;
        // nullopt means the alert has no text field at all, as for alert and confirm. An empty
        // string means there is a field without default text, as for prompt('Name?').
        std::optional<std::string> field;
        std::string tap;
        // nullopt leaves the field as it was shown, so tapping OK on the 'Ann' prompt returns
        // "Ann". An empty string replaces the text, so the same tap returns "". With Cancel the
        // typed text does not count and the result is null.
        std::optional<std::string> typed;
        Json result;
    } cases[] = {
        {"alert('Hello')", {"OK"}, std::nullopt, "OK", std::nullopt, nullptr},
        {"confirm('Sure?')", {"OK", "Cancel"}, std::nullopt, "OK", std::nullopt, true},
        {"confirm('Sure?')", {"OK", "Cancel"}, std::nullopt, "Cancel", std::nullopt, false},
        {"prompt('Name?', 'Ann')", {"OK", "Cancel"}, "Ann", "OK", std::nullopt, "Ann"},
        {"prompt('Name?', 'Ann')", {"OK", "Cancel"}, "Ann", "OK", "Bob", "Bob"},
        {"prompt('Name?', 'Ann')", {"OK", "Cancel"}, "Ann", "OK", "", ""},
        {"prompt('Name?', 'Ann')", {"OK", "Cancel"}, "Ann", "Cancel", "Bob", nullptr},
        {"prompt('Name?')", {"OK", "Cancel"}, "", "OK", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call + " / " + c.tap + " / " + c.typed.value_or("(nothing typed)"));
        // The checks below expect exactly one alert and one dialogResult, so events left from the
        // previous case have to go first.
        e2e::deviceEvents().clear();
        startInPage(*page.webView, c.call);
        ASSERT_TRUE(e2e::waitUntil([] { return e2e::device().topAlert() != nullptr; }));

        auto shown = e2e::eventsNamed("alert");
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0]["title"], "Test App");
        EXPECT_EQ(shown[0]["buttons"], Json(c.buttons));
        if (c.field)
            EXPECT_EQ(shown[0]["textField"], *c.field);
        else
            EXPECT_FALSE(shown[0].contains("textField"));

        // A label the alert does not have must be refused and must leave the alert open, or the
        // real tap on the next line would find nothing to answer.
        EXPECT_FALSE(e2e::device().tapAlertButton("No such button"));
        ASSERT_TRUE(e2e::device().tapAlertButton(c.tap, c.typed));
        // The alert is gone as soon as the tap returns, so there is no wait here. The page's
        // script resumes on its own time, which is why __done is polled next.
        EXPECT_EQ(e2e::device().topAlert(), nullptr);
        ASSERT_EQ(e2e::waitForValue(*page.webView, "window.__done ? 'done' : null"), "done");
        // alert() returns undefined, which JSON cannot hold; mapping it to null lets nullptr be
        // the expected result for it.
        Json result = e2e::evaluate(*page.webView, "window.__r === undefined ? null : window.__r").value;
        EXPECT_EQ(result, c.result);
        auto answered = e2e::eventsNamed("dialogResult");
        ASSERT_EQ(answered.size(), 1u);
        EXPECT_EQ(answered[0]["value"], c.result);
    }
}

// Goes through the GTK button's own signal instead of tapAlertButton, which shows that the drawn
// widget is connected to the same answer.
TEST(GtkDevice, AClickOnTheDrawnButtonAnswersLikeATap) {
    PageFixture page;
    page.folder.write("index.html", kPage);
    ASSERT_TRUE(page.load("index.html"));
    startInPage(*page.webView, "confirm('Click?')");
    ASSERT_TRUE(e2e::waitUntil([] { return e2e::device().topAlert() != nullptr; }));
    // Find the drawn "Cancel" button in the window and click it.
    std::function<GtkWidget*(GtkWidget*)> find = [&](GtkWidget* w) -> GtkWidget* {
        // g_strcmp0 accepts a null label, which gtk_button_get_label returns for a button without
        // label text.
        if (GTK_IS_BUTTON(w) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(w)), "Cancel") == 0) return w;
        // Searches depth first through the children and stops at the first match, so a button may
        // sit at any depth inside the window.
        for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
            if (GtkWidget* found = find(c)) return found;
        return nullptr;
    };
    GtkWidget* cancel = find(GTK_WIDGET(e2e::device().gtkWindow()));
    ASSERT_NE(cancel, nullptr);
    // Emitting the signal runs the connected handlers directly, without pointer events, so the
    // button's position and focus play no part.
    g_signal_emit_by_name(cancel, "clicked");
    ASSERT_EQ(e2e::waitForValue(*page.webView, "window.__done ? 'done' : null"), "done");
    EXPECT_EQ(e2e::evaluate(*page.webView, "window.__r").value, false);
}

// Both ways of opening a window run the full cycle of open, load and close on the same opener.
// Each case has to end with no window left, because the next one waits for a count of exactly one.
TEST(GtkDevice, NewWindowsOpenAsChildWebViewsAndCloseFromThePage) {
    // The scripts run from a timer, without a user gesture, and WebKit refuses window.open in that
    // situation unless this setting is on.
    PageFixture page([](platform::WebViewConfiguration& c) { c.javaScriptCanOpenWindowsAutomatically = true; });
    page.ui->allowNewWindows = true;
    page.folder.write("index.html", kPage);
    page.folder.write("child.html", "<!doctype html><title>Child</title>");
    ASSERT_TRUE(page.load("index.html"));

    struct Case {
        std::string script;
        bool policyAsked;  // a link asks the opener's navigation delegate first
    } cases[] = {
        {"window.open('child.html')", false},
        {"document.getElementById('blank').click()", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        e2e::deviceEvents().clear();
        page.ui->newWindowActions.clear();
        page.navigation->actions.clear();
        e2e::evaluate(*page.webView, "setTimeout(function () { " + c.script + " }, 0); 0");
        ASSERT_TRUE(e2e::waitUntil([&] { return page.ui->windows.size() == 1; }));
        ASSERT_EQ(page.ui->newWindowActions.size(), 1u);
        // The window does not exist yet when the request is made, so there is no frame to name as
        // its target.
        EXPECT_FALSE(page.ui->newWindowActions[0].targetFrame);
        EXPECT_EQ(page.ui->newWindowActions[0].request.url.absoluteString(), "tsrtest://app/child.html");
        // Only the link case checks the navigation delegate. For window.open nothing is asserted
        // about it.
        if (c.policyAsked) {
            ASSERT_FALSE(page.navigation->actions.empty());
            EXPECT_FALSE(page.navigation->actions[0].targetFrame);
            EXPECT_EQ(page.navigation->actions[0].navigationType, platform::NavigationType::LinkActivated);
        }
        ASSERT_EQ(e2e::device().presentedControllers().size(), 1u);
        // Holding the child here, and its peer below, lets the test still ask about the widget
        // after the window has closed.
        auto child = std::dynamic_pointer_cast<platform::GtkWebView>(page.ui->windows[0]->view());
        ASSERT_TRUE(child);
        // A new window starts on an empty document, then loads what was asked for.
        EXPECT_EQ(e2e::waitForValue(*child, "document.title === 'Child' ? location.href : null"),
                  "tsrtest://app/child.html");
        auto opened = e2e::eventsNamed("window");
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0]["action"], "opened");
        EXPECT_EQ(opened[0]["url"], "tsrtest://app/child.html");
        // The child is drawn over the content.
        auto peer = std::dynamic_pointer_cast<platform::GtkViewPeer>(child->peer());
        ASSERT_TRUE(peer);
        EXPECT_TRUE(gtk_widget_get_mapped(peer->widget()));

        // The close is put off to a timer so that the evaluation can complete before its own view
        // is taken away.
        e2e::evaluate(*child, "setTimeout(function () { window.close(); }, 0); 0");
        ASSERT_TRUE(e2e::waitUntil([&] { return page.ui->windows.empty(); }));
        EXPECT_TRUE(e2e::device().presentedControllers().empty());
        EXPECT_FALSE(gtk_widget_get_mapped(peer->widget()));
        auto closed = e2e::eventsNamed("window");
        // The event list was cleared at the start of the case, so it now holds the opening
        // followed by the closing.
        ASSERT_EQ(closed.size(), 2u);
        EXPECT_EQ(closed[1]["action"], "closed");
    }
}

// Runs the same window.open script as the test above but does not set allowNewWindows; the opener
// itself must then navigate to the child page, and no window or controller may appear.
TEST(GtkDevice, WithoutNewWindowsTheRequestLoadsInPlace) {
    PageFixture page([](platform::WebViewConfiguration& c) { c.javaScriptCanOpenWindowsAutomatically = true; });
    page.folder.write("index.html", kPage);
    page.folder.write("child.html", "<!doctype html><title>Child</title>");
    ASSERT_TRUE(page.load("index.html"));
    // The first load has already been counted, so only a rise above this number shows that the
    // second one has finished.
    const int finished = page.navigation->finished;
    e2e::evaluate(*page.webView, "setTimeout(function () { window.open('child.html'); }, 0); 0");
    ASSERT_TRUE(e2e::waitUntil([&] { return page.navigation->finished > finished; }));
    EXPECT_EQ(page.webView->url()->absoluteString(), "tsrtest://app/child.html");
    EXPECT_TRUE(page.ui->windows.empty());
    EXPECT_TRUE(e2e::device().presentedControllers().empty());
}

TEST(GtkDevice, TheViewTreeIsMirroredIntoWidgets) {
    auto root = e2e::rootController()->view();
    auto launch = std::make_shared<platform::View>(root->bounds());
    launch->setRole("launchScreen");
    launch->setBackgroundColor(platform::Color{0.1, 0.2, 0.3, 1});
    auto badge = std::make_shared<platform::View>(platform::Rect{10, 20, 30, 40});
    // The badge is attached while the launch view is still outside the tree, so a subtree built
    // beforehand has to be mirrored too.
    launch->addSubview(badge);
    root->addSubview(launch);

    auto launchPeer = std::dynamic_pointer_cast<platform::GtkViewPeer>(launch->peer());
    auto badgePeer = std::dynamic_pointer_cast<platform::GtkViewPeer>(badge->peer());
    ASSERT_TRUE(launchPeer && badgePeer);
    EXPECT_EQ(gtk_widget_get_parent(badgePeer->widget()), launchPeer->widget());
    // The launch screen is the top child of the root, over everything added before it.
    auto rootPeer = std::dynamic_pointer_cast<platform::GtkViewPeer>(root->peer());
    ASSERT_TRUE(rootPeer);
    // GTK draws later siblings over earlier ones, so the last child is the one on top.
    EXPECT_EQ(gtk_widget_get_last_child(rootPeer->widget()), launchPeer->widget());
    int width = 0, height = 0;
    // The requested size comes from the last two numbers of the frame {10, 20, 30, 40}, hence 30
    // by 40.
    gtk_widget_get_size_request(badgePeer->widget(), &width, &height);
    EXPECT_EQ(width, 30);
    EXPECT_EQ(height, 40);

    badge->setHidden(true);
    EXPECT_FALSE(gtk_widget_get_visible(badgePeer->widget()));

    // The fade shows: opacity follows the animated alpha down to nothing.
    bool faded = false;
    launch->animateAlpha(0, 0.2, [&] { faded = true; });
    double seen = 1;
    ASSERT_TRUE(e2e::waitUntil([&] {
        double now = gtk_widget_get_opacity(launchPeer->widget());
        // Keeps the latest opacity strictly between 0 and 1 seen while polling. Readings of 1,
        // 0.6, 0.2 and 0 leave 0.2, while a jump straight from 1 to 0 leaves 1 and fails the check
        // below.
        if (now > 0 && now < 1) seen = now;
        return faded;
    }));
    EXPECT_LT(seen, 1.0);
    EXPECT_EQ(gtk_widget_get_opacity(launchPeer->widget()), 0.0);
    // A fully transparent widget would still catch clicks meant for the content beneath it, so it
    // must stop being a target.
    EXPECT_FALSE(gtk_widget_get_can_target(launchPeer->widget()));

    launch->removeFromSuperview();
    EXPECT_EQ(gtk_widget_get_parent(launchPeer->widget()), nullptr);
}

TEST(GtkDevice, ExternalURLsGoToTheDesktopLauncher) {
    std::vector<std::string> launched;
    // Records the address instead of starting a real application on the machine that runs the
    // tests.
    e2e::device().setExternalLauncher([&](const std::string& uri) { launched.push_back(uri); });
    e2e::deviceEvents().clear();
    e2e::device().openExternalURL(*platform::Url::parse("tel:12345"));
    // The recorder refers to the local vector, so it is replaced before that vector goes out of
    // scope.
    e2e::device().setExternalLauncher([](const std::string&) {});
    ASSERT_EQ(launched, std::vector<std::string>{"tel:12345"});
    auto events = e2e::eventsNamed("openExternal");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["url"], "tel:12345");
    EXPECT_FALSE(e2e::device().canOpenURL(*platform::Url::parse("tsr-no-such-scheme:x")));
}
