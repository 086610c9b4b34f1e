// The sign-in sheets drawn in the window over the app: the Apple ID sheet answered by a click on
// its buttons, and the Google sign-in page in the browser sheet, where a click on the provider's
// page leads to the app's scheme and that address reaches the app's open-URL path instead of the
// network. Screenshots of both are kept in $TSR_E2E_SCREENSHOTS when set.
#include <gtest/gtest.h>

#include "E2eSupport.h"
#include "LocalHttpServer.h"
#include "platform/Application.h"
#include "platform/oidc/AppleAuthorization.h"
#include "platform/oidc/SignInSheet.h"

namespace {

using namespace platform::oidc;

constexpr const char* kAppPage = "<!doctype html><html><body style='margin:0;background:#3366cc;color:white'>"
                                 "<h1 style='margin-top:80px'>The app</h1></body></html>";

class RecordingAppleDelegate : public AppleAuthorizationDelegate {
public:
    void didCompleteWithAuthorization(const AppleIdCredential&) override { ++approved; }
    void didCompleteWithError(const AuthorizationError& error) override { codes.push_back(error.code); }
    int approved = 0;
    std::vector<long> codes;
};

class RecordingAppDelegate : public platform::ApplicationDelegate {
public:
    bool openURL(const platform::Url& url, const Json&) override {
        opened.push_back(url.absoluteString());
        return true;
    }
    std::vector<std::string> opened;
};

void settle(double seconds) { e2e::waitUntil([] { return false; }, seconds); }

TEST(SignInSheets, AppleSheetIsDrawnOverTheAppAndAClickAnswersIt) {
    e2e::PageFixture page;
    page.folder.write("index.html", kAppPage);
    ASSERT_TRUE(page.load("index.html"));
    auto& account = AppleAccount::device();
    const AppleAccount saved = account;
    account.email = "grace@example.org";
    account.name.givenName = "Grace";
    account.name.familyName = "Hopper";

    auto delegate = std::make_shared<RecordingAppleDelegate>();
    auto controller = std::make_shared<AppleAuthorizationController>(std::vector{AppleScope::FullName, AppleScope::Email});
    controller->delegate = delegate;
    controller->performRequests();
    settle(0.3);
    const std::string png = e2e::screenshotPath("apple-sign-in-sheet.png");
    EXPECT_FALSE(e2e::device().saveScreenshot(png));
    // The sheet says what the app gets.
    auto labelled = [](const char* text) {
        return e2e::findWidget(GTK_WIDGET(e2e::device().gtkWindow()), [text](GtkWidget* w) {
            return GTK_IS_LABEL(w) && g_strcmp0(gtk_label_get_text(GTK_LABEL(w)), text) == 0;
        });
    };
    EXPECT_TRUE(labelled("Grace Hopper"));
    EXPECT_TRUE(labelled("grace@example.org"));

    GtkWidget* cancel = e2e::buttonLabelled("Cancel");
    ASSERT_TRUE(cancel);
    g_signal_emit_by_name(cancel, "clicked");
    ASSERT_TRUE(e2e::waitUntil([&] { return !delegate->codes.empty(); }));
    EXPECT_EQ(delegate->codes, std::vector<long>{kAuthCanceled});
    EXPECT_EQ(delegate->approved, 0);
    settle(0.1);
    EXPECT_FALSE(e2e::buttonLabelled("Continue")) << "the sheet leaves the window with its answer";
    account = saved;
}

// The provider's page as the browser sheet shows it: an "Allow" link to the app's scheme.
std::string consentPage(const std::string& redirect) {
    return "<!doctype html><html><body style='margin:0;background:#ffffff;font:18px sans-serif'>"
           "<h2 style='margin:24px'>Sign in to E2E App</h2><p style='margin:24px'>ada@example.org</p>"
           "<a id='allow' href='" + redirect + "' style='display:block;margin:24px;padding:12px;"
           "background:#1a73e8;color:white;text-align:center'>Allow</a></body></html>";
}

struct GoogleSheetFixture {
    GoogleSheetFixture()
        : server({{"/authorize", consentPage("com.example.e2e:/oauth2redirect?code=c1&state=s1")}}),
          app(std::make_shared<RecordingAppDelegate>()) {
        page.folder.write("index.html", kAppPage);
        previous = platform::Application::shared().delegate();
        platform::Application::shared().setDelegate(app);
    }
    ~GoogleSheetFixture() { platform::Application::shared().setDelegate(previous); }

    // The sheet for the provider's authorize address, shown; true once its page has loaded.
    bool show() {
        sheet = std::make_shared<SignInSheet>(server.baseURL() + "/authorize?client_id=e2e&state=s1", "com.example.e2e",
                                              [this] { ++cancelled; });
        sheet->didShow();
        return e2e::waitUntil([this] {
            WebKitWebView* web = sheetWebView();
            return web && webkit_web_view_get_uri(web) && !webkit_web_view_is_loading(web);
        }, 20);
    }
    // The web view of the sheet: the one that is not the app's page.
    WebKitWebView* sheetWebView() const {
        GtkWidget* found = e2e::findWidget(GTK_WIDGET(e2e::device().gtkWindow()), [this](GtkWidget* w) {
            return WEBKIT_IS_WEB_VIEW(w) && w != page.webView->widget();
        });
        return found ? WEBKIT_WEB_VIEW(found) : nullptr;
    }

    e2e::LocalHttpServer server;
    e2e::PageFixture page;
    std::shared_ptr<RecordingAppDelegate> app;
    std::shared_ptr<platform::ApplicationDelegate> previous;
    std::shared_ptr<SignInSheet> sheet;
    int cancelled = 0;
};

TEST(SignInSheets, GoogleSignInPageInTheBrowserSheetLeadsBackThroughOpenUrl) {
    GoogleSheetFixture f;
    ASSERT_TRUE(f.page.load("index.html"));
    ASSERT_TRUE(f.show());
    settle(0.5);  // the page's first frame reaches the window
    const std::string png = e2e::screenshotPath("google-sign-in-sheet.png");
    EXPECT_FALSE(e2e::device().saveScreenshot(png));
    EXPECT_TRUE(e2e::buttonLabelled("Cancel")) << "the sheet closes with Cancel";

    // The user clicks "Allow" on the provider's page.
    WebKitWebView* web = f.sheetWebView();
    ASSERT_TRUE(web);
    webkit_web_view_evaluate_javascript(web, "document.getElementById('allow').click()", -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
    ASSERT_TRUE(e2e::waitUntil([&] { return !f.app->opened.empty(); }, 10));
    EXPECT_EQ(f.app->opened, std::vector<std::string>{"com.example.e2e:/oauth2redirect?code=c1&state=s1"});
    EXPECT_EQ(f.cancelled, 0);
    EXPECT_EQ(f.server.requestedPaths(), std::vector<std::string>{"/authorize"});
    settle(0.1);
    EXPECT_FALSE(e2e::buttonLabelled("Cancel")) << "the sheet is gone";
}

TEST(SignInSheets, GoogleSheetClosedWithItsButtonCancels) {
    GoogleSheetFixture f;
    ASSERT_TRUE(f.page.load("index.html"));
    ASSERT_TRUE(f.show());
    GtkWidget* cancel = e2e::buttonLabelled("Cancel");
    ASSERT_TRUE(cancel);
    g_signal_emit_by_name(cancel, "clicked");
    ASSERT_TRUE(e2e::waitUntil([&] { return f.cancelled > 0; }));
    EXPECT_EQ(f.cancelled, 1);
    EXPECT_TRUE(f.app->opened.empty());
    settle(0.1);
    EXPECT_FALSE(e2e::buttonLabelled("Cancel"));
}

}  // namespace
