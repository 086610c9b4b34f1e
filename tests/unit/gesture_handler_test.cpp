/*
 * Checks when a long-press recognizer is installed on a web view's content and which view gets it.
 * The fixture gives a view controller an inert engine. A test builds a small view tree and writes
 * preferences, then start() initializes and registers the plugin, and the test reads the
 * recognizers on the views and the plugin's lpgr(). Tree and preferences have to be in place
 * before start(), because nothing triggers the search again afterwards. The last test needs no
 * fixture and checks how preference values are read as true or false.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TSRGestureHandler.h"
#include "TSRViewController.h"
#include "TSRWebViewEngineProtocol.h"
#include "platform/WebView.h"
#include "TestSupport.h"

namespace {

// The overrides do nothing or return nullopt, so no page loads and a test sees just the view tree
// it built.
class StillWebView : public platform::WebView {
public:
    StillWebView() : platform::WebView(platform::Rect{0, 0, 390, 844}, nullptr) {}
    void loadRequest(const platform::UrlRequest&) override {}
    void loadFileURL(const platform::Url&, const platform::Url&) override {}
    void loadHTMLString(const std::string&, const std::optional<platform::Url>&) override {}
    void evaluateJavaScript(const std::string&, platform::JavaScriptCompletion) override {}
    void reload() override {}
    std::optional<platform::Url> url() const override { return std::nullopt; }
    std::optional<std::string> title() const override { return std::nullopt; }
};

// Hands out the same web view on every call. The member is public so a test can add subviews to
// the very object the plugin will search.
class WebViewEngine : public TSRWebViewEngineProtocol {
public:
    std::shared_ptr<platform::WebView> engineWebView() const override { return webView; }
    void evaluateJavaScript(const std::string&, TSRJavaScriptCompletion) override {}
    std::shared_ptr<platform::WebView> webView = std::make_shared<StillWebView>();
};

class GestureHandlerTest : public testing::Test {
protected:
    void SetUp() override {
        vc_ = TSRViewController::create();
        vc_->setWebViewEngine(engine_);
    }
    void TearDown() override { vc_->tearDown(); }

    // A web view laid out like the platform's: an overlay, then its scroll view holding the page content.
    void layOutWebView() {
        auto& web = *engine_->webView;
        web.addSubview(std::make_shared<platform::View>());
        auto scroll = web.scrollView();
        // Added after the overlay, so subviews()[0] is not the scroll view. A search that simply
        // took the first subview would put the recognizer on the overlay, and the long-press test
        // checks that it doesn't.
        web.addSubview(scroll);
        content_ = std::make_shared<platform::View>();
        scroll->addSubview(content_);
        // A second child, so the tests also notice if the recognizer lands on the wrong subview of
        // the scroll view; content_ is the first.
        scroll->addSubview(std::make_shared<platform::View>());
    }

    std::shared_ptr<TSRGestureHandler> start() {
        auto plugin = std::make_shared<TSRGestureHandler>();
        plugin->initWithWebViewEngine(engine_);
        vc_->registerPluginWithName(plugin, "GestureHandler");
        return plugin;
    }
    void prefer(const std::string& name, Json value) { vc_->settings()->setTessaroSetting(value, name); }

    std::shared_ptr<WebViewEngine> engine_ = std::make_shared<WebViewEngine>();
    std::shared_ptr<TSRViewController> vc_;
    std::shared_ptr<platform::View> content_;
};

TEST_F(GestureHandlerTest, NoPreferenceNoRecognizer) {
    layOutWebView();
    prefer("Suppresses3DTouchGesture", "true");  // alone it does nothing
    auto plugin = start();
    EXPECT_FALSE(plugin->lpgr().has_value());
    EXPECT_TRUE(content_->longPressRecognizers().empty());
}

TEST_F(GestureHandlerTest, LongPressPreferenceSetsRecognizerOnContentView) {
    layOutWebView();
    prefer("SuppressesLongPressGesture", "true");
    auto plugin = start();
    ASSERT_EQ(content_->longPressRecognizers().size(), 1u);
    // The f suffix matters: 0.45f widened to double is not equal to 0.45.
    EXPECT_EQ(content_->longPressRecognizers()[0].minimumPressDuration, 0.45f);
    EXPECT_EQ(content_->longPressRecognizers()[0].allowableMovement, 200);
    ASSERT_TRUE(plugin->lpgr().has_value());
    EXPECT_TRUE(engine_->webView->longPressRecognizers().empty());
    EXPECT_TRUE(engine_->webView->subviews()[0]->longPressRecognizers().empty());
}

TEST_F(GestureHandlerTest, ThreeDTouchPreferenceShortensThePress) {
    layOutWebView();
    prefer("SuppressesLongPressGesture", "YES");
    prefer("Suppresses3DTouchGesture", "1");
    start();
    ASSERT_EQ(content_->longPressRecognizers().size(), 1u);
    EXPECT_EQ(content_->longPressRecognizers()[0].minimumPressDuration, 0.15f);
}

TEST_F(GestureHandlerTest, FalsePreferenceInstallsNothing) {
    layOutWebView();
    prefer("SuppressesLongPressGesture", "false");
    start();
    EXPECT_TRUE(content_->longPressRecognizers().empty());
}

TEST_F(GestureHandlerTest, WebViewWithoutSubviewsIsLogged) {
    prefer("SuppressesLongPressGesture", "true");
    // The capture has to exist before start(), since the line is logged during that call.
    tsrtest::LogCapture log;
    auto plugin = start();
    EXPECT_TRUE(log.hasLine("No webview subviews found, not applying the longpress fix."));
    EXPECT_FALSE(plugin->lpgr().has_value());
}

TEST_F(GestureHandlerTest, EmptyScrollViewIsLoggedNotCrashed) {
    // With the scroll view present but childless, the search gets past the check for an empty web
    // view and must stop one level deeper.
    engine_->webView->addSubview(engine_->webView->scrollView());
    prefer("SuppressesLongPressGesture", "true");
    tsrtest::LogCapture log;
    auto plugin = start();
    EXPECT_FALSE(plugin->lpgr().has_value());
    EXPECT_TRUE(log.contains("not applying the longpress fix."));
}

TEST(GestureHandlerPreference, TextReading) {
    struct Row {
        const char* text;
        bool value;
    };
    // The rows fit one rule: skip blanks, then at most one sign, then zeros, and look at the next
    // character; Y, T or 1 to 9 in either case means true. So "  +007" comes to 7 and is true,
    // "0.9" stops at the dot and is false, and "+-1" stops at the second sign. Text after the
    // deciding character is ignored, as in "\t 0002x".
    const Row rows[] = {{"true", true},   {"TRUE", true},  {"yes", true},  {"Y", true},      {"t", true},
                        {"1", true},      {"9", true},     {"  +007", true}, {"-1", true},   {"\t 0002x", true},
                        {"1.5", true},    {"false", false}, {"no", false}, {"0", false},     {"000", false},
                        {"0.9", false},   {"", false},     {"   ", false}, {"+-1", false},  {"x1", false},
                        {"on", false},    {"- 1", false}};
    for (const auto& row : rows) EXPECT_EQ(TSRGestureHandler::textReadsAsTrue(row.text), row.value) << row.text;

    EXPECT_TRUE(TSRGestureHandler::valueReadsAsTrue(Json(true)));
    EXPECT_TRUE(TSRGestureHandler::valueReadsAsTrue(Json(2)));
    EXPECT_FALSE(TSRGestureHandler::valueReadsAsTrue(Json(0)));
    EXPECT_FALSE(TSRGestureHandler::valueReadsAsTrue(Json()));
}

}  // namespace
