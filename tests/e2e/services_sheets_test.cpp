// The in-app browser and the mail composer drawn in the window: a real page loaded from a local
// server in the browser sheet (with its bar in the tint colours), the composer showing a draft, and
// screenshots of both (kept in $TSR_E2E_SCREENSHOTS when set). Also the badge and the shake.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "E2eSupport.h"
#include "LocalHttpServer.h"
#include "platform/Dispatch.h"

namespace {

// An unset and an empty variable both fall back to the system's temporary folder. The folder is
// created if needed, and one that already exists is no error.
std::string screenshotPath(const std::string& name) {
    const char* folder = std::getenv("TSR_E2E_SCREENSHOTS");
    std::filesystem::path dir = folder && *folder ? folder : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

// The colour of the screenshot's pixel, as 0xRRGGBB.
unsigned pixelAt(const std::string& png, int x, int y) {
    // A file that can't be loaded gives a null texture. The value then returned has its top byte
    // set, so it can't equal a 0xRRGGBB colour and a comparison with one fails.
    platform::GObjectPtr<GdkTexture> texture(gdk_texture_new_from_filename(png.c_str(), nullptr));
    if (!texture) return 0xFFFFFFFFu;
    const int width = gdk_texture_get_width(texture.get()), height = gdk_texture_get_height(texture.get());
    // Four bytes for each pixel. The width is widened to size_t first, so that the product isn't
    // computed in int.
    std::vector<guchar> data(static_cast<size_t>(width) * height * 4);
    // The stride is exactly width * 4, with no padding between rows, which the index below relies
    // on. In an image 400 wide, pixel (5, 2) starts at byte (2 * 400 + 5) * 4 = 3220. The
    // coordinates must lie inside the image.
    gdk_texture_download(texture.get(), data.data(), static_cast<size_t>(width) * 4);
    const guchar* p = &data[(static_cast<size_t>(y) * width + x) * 4];  // B, G, R, A in memory
    return (unsigned(p[2]) << 16) | (unsigned(p[1]) << 8) | p[0];
}

// Keeps the order of the events, so a test can compare the whole life of a browser at once. An
// event without an action still takes its place, as "".
std::vector<std::string> browserActions() {
    std::vector<std::string> out;
    for (const auto& e : e2e::eventsNamed("browser")) out.push_back(e.value("action", ""));
    return out;
}

}  // namespace

TEST(ServicesSheets, BrowserSheetLoadsTheRealPageInTheTintColours) {
    e2e::LocalHttpServer server(std::map<std::string, std::string>{{"/page.html",
                                  "<!doctype html><html><body style='background:#00ff00'><h1>Served page</h1>"
                                  "</body></html>"}});
    // An empty address would leave nothing valid to parse, and the parsed URL is dereferenced
    // below without a check.
    ASSERT_FALSE(server.baseURL().empty());
    // The event list is shared by the tests in this process. Without clearing it, browser events
    // of an earlier test would end up in the exact list compared at the end.
    e2e::deviceEvents().clear();
    platform::BrowserOptions options;
    options.url = *platform::Url::parse(server.baseURL() + "/page.html");
    options.barTintColor = platform::Color{1, 0, 0, 1};
    options.controlTintColor = platform::Color{1, 1, 1, 1};
    auto browser = e2e::device().makeBrowser(options);
    bool loaded = false, closed = false;
    // Both callbacks are set before present(), so that neither a quick load nor a close can be
    // missed.
    browser->onLoaded = [&] { loaded = true; };
    browser->onClosedByUser = [&] { closed = true; };
    browser->present();
    ASSERT_TRUE(e2e::waitUntil([&] { return loaded; }, 20));
    EXPECT_EQ(server.requestedPaths(), std::vector<std::string>{"/page.html"});
    e2e::waitUntil([] { return false; }, 0.5);  // the page's first frame reaches the window

    const std::string png = screenshotPath("browser-sheet.png");
    // A false result means the screenshot was saved, here and in the composer test.
    ASSERT_FALSE(e2e::device().saveScreenshot(png));
    const double bar = e2e::device().profile().statusBarHeight;
    // The sheet's bar begins under the status bar, so the sample is taken 5 pixels below that:
    // with a status bar of 44, at y = 49.
    EXPECT_EQ(pixelAt(png, 5, static_cast<int>(bar) + 5), 0xFF0000u);  // the bar in its colour
    EXPECT_EQ(pixelAt(png, 200, 400), 0x00FF00u);                        // the served page below it

    // offerTap() tells whether something took the tap. The flag is checked straight afterwards
    // with no wait, so the callback has to run within the call.
    EXPECT_TRUE(e2e::device().offerTap({{"op", "tap"}, {"button", "Done"}}));
    EXPECT_TRUE(closed);
    EXPECT_EQ(browserActions(), (std::vector<std::string>{"opened", "loaded", "closed"}));
    EXPECT_FALSE(browser->isShown());
}

// The page must load just as in a visible browser, while nothing on screen can be tapped. The
// closing then comes from the app.
TEST(ServicesSheets, HiddenBrowserLoadsOutOfSight) {
    e2e::LocalHttpServer server(std::map<std::string, std::string>{{"/hidden.html", "<html><body>hidden</body></html>"}});
    e2e::deviceEvents().clear();
    platform::BrowserOptions options;
    options.url = *platform::Url::parse(server.baseURL() + "/hidden.html");
    options.hidden = true;
    auto browser = e2e::device().makeBrowser(options);
    bool loaded = false;
    browser->onLoaded = [&] { loaded = true; };
    browser->present();
    ASSERT_TRUE(e2e::waitUntil([&] { return loaded; }, 20));
    EXPECT_EQ(server.requestedPaths(), std::vector<std::string>{"/hidden.html"});
    // The same tap closes a visible browser; here no Done button is shown, so nobody takes it.
    EXPECT_FALSE(e2e::device().offerTap({{"op", "tap"}, {"button", "Done"}}));
    browser->dismiss(false);
    auto last = e2e::eventsNamed("browser").back();
    EXPECT_EQ(last["action"], "closed");
    // Tells a close by dismiss() from one by the user's Done.
    EXPECT_EQ(last["by"], "app");
}

TEST(ServicesSheets, ComposerSheetShowsTheDraftAndHandsASentOneOver) {
    e2e::deviceEvents().clear();
    platform::MailDraft draft;
    draft.to = {"ann@example.com", "bob@example.com"};
    draft.cc = {"cy@example.com"};
    draft.subject = "Quarterly report";
    draft.body = "<h2 style='color:#0000ff'>Hello Ann</h2><p>The <b>report</b> is attached.</p>";
    draft.isHtml = true;
    // The first attachment is 20480 bytes, which is 20 * 1024, and the second only two, so the
    // sheet has a large and a tiny size to show.
    draft.attachments = {{"report.pdf", "application/pdf", std::string(20480, 'x')}, {"notes.txt", "text/plain", "hi"}};
    e2e::TempFolder folder;
    const std::string written = (folder.path() / "draft.eml").string();
    std::vector<std::string> handed;
    // The callback stands in for the real mail hand-over: it records the subject, writes a minimal
    // message and returns the path. It captures folder, handed and written by reference, so they
    // are declared before the composer and outlive it.
    auto composer = e2e::device().makeMailComposer(draft, [&](const platform::MailDraft& sent) {
        handed.push_back(sent.subject);
        folder.write("draft.eml", "Subject: " + sent.subject + "\r\n\r\n");
        return std::optional<std::string>(written);
    });
    std::optional<platform::MailComposeResult> result;
    composer->onFinished = [&](platform::MailComposeResult r) { result = r; };
    composer->present();
    // The condition is never true, so this simply keeps the window running for three seconds
    // before the screenshot.
    e2e::waitUntil([] { return false; }, 3.0);  // the HTML body is rendered
    const std::string png = screenshotPath("mail-composer.png");
    ASSERT_FALSE(e2e::device().saveScreenshot(png));

    ASSERT_EQ(e2e::eventsNamed("mailComposer").size(), 1u);
    EXPECT_TRUE(e2e::device().offerTap({{"op", "tap"}, {"button", "Send"}}));
    // Stays empty until onFinished runs, so this shows that the tap was answered within offerTap()
    // and makes the dereference below valid.
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, platform::MailComposeResult::Sent);
    EXPECT_EQ(handed, std::vector<std::string>{"Quarterly report"});
    auto opened = e2e::eventsNamed("openExternal");
    ASSERT_EQ(opened.size(), 1u);
    // The address opened must be the path the callback returned, turned into a file URL.
    EXPECT_EQ(opened[0]["url"], platform::Url::fileURLWithPath(written).absoluteString());
    composer->dismiss();
}

TEST(ServicesSheets, BadgeInTheCornerAndTheTitleAndAShake) {
    auto& device = e2e::device();
    // Copied into a string because GTK owns the returned text and replaces it when the title
    // changes, as setBadgeNumber() makes it do.
    const std::string before = gtk_window_get_title(device.gtkWindow());
    device.setBadgeNumber(7);
    ASSERT_TRUE(device.badgeWidget());
    EXPECT_TRUE(gtk_widget_get_visible(device.badgeWidget()));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(device.badgeWidget())), "7");
    EXPECT_EQ(std::string(gtk_window_get_title(device.gtkWindow())), before + " (7)");
    // Zero hides the badge and removes the suffix altogether, not leaving " (0)". It also gives
    // the shared window its old title back for other tests.
    device.setBadgeNumber(0);
    EXPECT_FALSE(gtk_widget_get_visible(device.badgeWidget()));
    EXPECT_EQ(std::string(gtk_window_get_title(device.gtkWindow())), before);

    device.vibrate();
    // The class is there as soon as vibrate() returns and must be gone 0.6 seconds later, so the
    // shake ends by itself.
    EXPECT_TRUE(gtk_widget_has_css_class(device.contentOverlay(), "tsr-shake"));
    e2e::waitUntil([] { return false; }, 0.6);
    EXPECT_FALSE(gtk_widget_has_css_class(device.contentOverlay(), "tsr-shake"));
}
