/*
 * Checks how the navigation filter reads its lists from config.xml and how it turns a URL and a
 * navigation type into an outcome: load inside, open in another application, or refuse, with or
 * without a log line. The fixture's makeFilter writes the configuration into a temporary bundle,
 * makes that the main bundle and asks a view controller for the plug-in. Outcomes are read from
 * the returned answer, the URLs collected by the recording device and the captured log. The main
 * bundle and the current device are shared by the whole process, so the fixture resets both after
 * each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TSRConfigParser.h"
#include "TSRIntentAndNavigationFilter.h"
#include "TSRViewController.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "TestSupport.h"

namespace {

using platform::NavigationType;

// A device that only records the URLs handed to other applications.
class RecordingDevice : public platform::Device {
public:
    std::shared_ptr<platform::WebView> createWebView(platform::Rect,
                                                     std::shared_ptr<platform::WebViewConfiguration>) override {
        // No web view is needed, because the fixture gives the view controller a recording engine
        // before the plug-in is created.
        return nullptr;
    }
    void showWindow(const std::shared_ptr<platform::Window>&) override {}
    void didPresent(platform::ViewController&, const std::shared_ptr<platform::ViewController>&) override {}
    void didDismiss(const std::shared_ptr<platform::ViewController>&) override {}
    // The URL is stored as text so that a test can compare it directly with the text it sent in.
    void openExternalURL(const platform::Url& url) override { opened.push_back(url.absoluteString()); }
    std::vector<std::string> opened;
};

const char* kConfig = R"(<?xml version='1.0' encoding='utf-8'?>
<widget id="org.example.app" version="1.0.0">
  <feature name="IntentAndNavigationFilter">
    <param name="ios-package" value="TSRIntentAndNavigationFilter" />
    <param name="onload" value="true" />
  </feature>
  <allow-navigation href="https://app.example.com/*" />
  <allow-intent href="tel:*" />
  <allow-intent href="https://*.example.com/*" />
  <allow-intent />
  <content src="index.html" />
</widget>
)";

class NavigationFilterTest : public testing::Test {
protected:
    void SetUp() override {
        // Kept because makeFilter replaces the main bundle for the whole process; TearDown puts
        // this one back.
        previousBundle_ = platform::Bundle::mainBundle();
        device_ = std::make_shared<RecordingDevice>();
        platform::Device::setCurrent(device_);
    }
    void TearDown() override {
        // The controller goes first, while the device and the temporary bundle it was used with
        // are still in place. The pointer is null if the test never got as far as makeFilter.
        if (vc_) vc_->tearDown();
        platform::Device::setCurrent(nullptr);
        platform::Bundle::setMainBundle(previousBundle_);
    }

    // A view controller whose bundle holds the given config.xml (none when empty), with the filter created.
    std::shared_ptr<TSRIntentAndNavigationFilter> makeFilter(const std::string& config,
                                                             std::optional<std::string> appScheme = std::nullopt) {
        // An empty config writes nothing, but it does not delete a file left by an earlier call in
        // the same test; the caller has to remove that one.
        if (!config.empty()) bundleDir_.write("config.xml", config);
        platform::Bundle::setMainBundle(platform::Bundle::bundleWithPath(bundleDir_.path()));
        vc_ = TSRViewController::create();
        vc_->setWebViewEngine(engine_);
        vc_->setAppScheme(std::move(appScheme));
        TSRConfigParser parser;
        // The controller is configured from kConfig whatever text was passed in, because that is
        // where the plug-in is registered. The filter reads its own lists from the bundle's
        // config.xml, so it can be created even when that file is broken, missing or has no
        // feature entry.
        EXPECT_TRUE(parser.parse(kConfig));
        vc_->applyConfiguration(parser);
        // The result is null if the plug-in could not be created or has another type, so the tests
        // assert on it before using it.
        return std::dynamic_pointer_cast<TSRIntentAndNavigationFilter>(
            vc_->getCommandInstance("IntentAndNavigationFilter"));
    }

    // The text must be a URL that parses, as the result is used unchecked. Without a main document
    // the field stays unset, which the filter does not take for a top-level navigation.
    static platform::UrlRequest request(const std::string& text, std::optional<std::string> mainDocument = {}) {
        platform::UrlRequest r(*platform::Url::parse(text));
        if (mainDocument) r.mainDocumentURL = platform::Url::parse(*mainDocument);
        return r;
    }

    tsrtest::TempDir bundleDir_;
    std::shared_ptr<tsrtest::RecordingEngine> engine_ = std::make_shared<tsrtest::RecordingEngine>();
    std::shared_ptr<RecordingDevice> device_;
    std::shared_ptr<TSRViewController> vc_;
    std::shared_ptr<platform::Bundle> previousBundle_;
};

TEST_F(NavigationFilterTest, ReadsEntriesAfterOwnPages) {
    auto filter = makeFilter(kConfig, "myapp");
    ASSERT_NE(filter, nullptr);
    // The app's own pages come first, file URLs and then the scheme given to the controller,
    // followed by the configured entries.
    EXPECT_EQ(filter->allowNavigations(),
              (std::vector<std::string>{"file://", "myapp://", "https://app.example.com/*"}));
    // Two of the three intent entries remain, since the one without an href is dropped. The app's
    // own pages are not added to this list.
    EXPECT_EQ(filter->allowIntents(), (std::vector<std::string>{"tel:*", "https://*.example.com/*"}));
}

TEST_F(NavigationFilterTest, DecidesNavigations) {
    auto filter = makeFilter(kConfig, "myapp");
    ASSERT_NE(filter, nullptr);
    const std::string internal = "ERROR Internal navigation rejected - <allow-navigation> not set for url='%s'";
    const std::string external = "ERROR External navigation rejected - <allow-intent> not set for url='%s'";

    struct Row {
        std::string url;
        NavigationType type;
        std::optional<std::string> mainDocument;
        bool loads;
        bool opened;
        bool logsInternal;
        bool logsExternal;
    };
    // A script navigation counts as top-level when its main document is the same URL as the
    // request. A URL that fits an intent entry is never logged as rejected, even where its type
    // keeps it from being opened. A URL that fits neither list logs the internal line, and a
    // tapped link adds the external one.
    const std::vector<Row> rows = {
        // The app's own pages.
        {"file:///var/app/www/index.html", NavigationType::LinkActivated, {}, true, false, false, false},
        {"myapp://localhost/index.html", NavigationType::Other, {}, true, false, false, false},
        // Allowed by both lists: loads inside.
        {"https://app.example.com/page", NavigationType::LinkActivated, {}, true, false, false, false},
        // Intents: opened outside for a tapped link or a top-level script navigation only.
        {"tel:12345", NavigationType::LinkActivated, {}, false, true, false, false},
        {"https://shop.example.com/item", NavigationType::LinkActivated, {}, false, true, false, false},
        {"tel:12345", NavigationType::Other, "tel:12345", false, true, false, false},
        {"tel:12345", NavigationType::Other, "https://app.example.com/frame", false, false, false, false},
        {"tel:12345", NavigationType::Other, {}, false, false, false, false},
        {"tel:12345", NavigationType::FormSubmitted, {}, false, false, false, false},
        {"tel:12345", NavigationType::BackForward, {}, false, false, false, false},
        {"tel:12345", NavigationType::Reload, {}, false, false, false, false},
        {"tel:12345", NavigationType::FormResubmitted, {}, false, false, false, false},
        // Nothing allows it.
        {"https://other.org/x", NavigationType::LinkActivated, {}, false, false, true, true},
        {"https://other.org/x", NavigationType::Other, {}, false, false, true, false},
        {"sms:123", NavigationType::FormSubmitted, {}, false, false, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        // A new capture for each row keeps the log lines of one row from counting in the next.
        tsrtest::LogCapture log;
        device_->opened.clear();
        auto answer = filter->shouldOverrideLoadWithRequest(request(row.url, row.mainDocument), row.type);
        // An answer must be given in every row; an empty one would mean that the filter left the
        // decision open.
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, row.loads);
        // The whole list is compared, so a URL opened twice fails as well as one that should have
        // stayed closed.
        EXPECT_EQ(device_->opened, row.opened ? std::vector<std::string>{row.url} : std::vector<std::string>{});
        EXPECT_EQ(log.hasLine(tsrFormat(internal.c_str(), row.url.c_str())), row.logsInternal);
        EXPECT_EQ(log.hasLine(tsrFormat(external.c_str(), row.url.c_str())), row.logsExternal);
        // Adding up the two flags gives the exact number of lines expected, so an extra message of
        // another kind is caught too.
        EXPECT_EQ(log.lines().size(), size_t(row.logsInternal) + size_t(row.logsExternal));
    }
}

TEST_F(NavigationFilterTest, FilterValues) {
    auto filter = makeFilter(kConfig);
    ASSERT_NE(filter, nullptr);
    auto value = [&](const char* text) { return filter->filterUrl(*platform::Url::parse(text)); };
    // This host fits both lists, and the navigation list wins.
    EXPECT_EQ(value("https://app.example.com/"), TSRIntentAndNavigationFilter::NavigationAllowed);
    EXPECT_EQ(value("https://www.example.com/"), TSRIntentAndNavigationFilter::IntentAllowed);
    EXPECT_EQ(value("tel:1"), TSRIntentAndNavigationFilter::IntentAllowed);
    EXPECT_EQ(value("https://example.org/"), TSRIntentAndNavigationFilter::NoneAllowed);
    // Without an application scheme only file URLs are the app's own.
    EXPECT_EQ(value("myapp://localhost/"), TSRIntentAndNavigationFilter::NoneAllowed);
}

TEST_F(NavigationFilterTest, WithoutEntriesOnlyOwnPagesLoad) {
    // This configuration has no navigation entry at all, so whatever loads inside must come from
    // the two built-in entries, file URLs and the "app" scheme.
    auto filter = makeFilter(R"(<widget><allow-intent href="mailto:*"/></widget>)", "app");
    ASSERT_NE(filter, nullptr);
    tsrtest::LogCapture log;
    EXPECT_EQ(filter->shouldOverrideLoadWithRequest(request("app://localhost/x.html"), NavigationType::LinkActivated),
              true);
    EXPECT_EQ(filter->shouldOverrideLoadWithRequest(request("file:///a/b.html"), NavigationType::LinkActivated), true);
    // The intent list holds just mailto:, so this tapped link fits nothing and both rejections are
    // logged.
    EXPECT_EQ(filter->shouldOverrideLoadWithRequest(request("https://example.com/"), NavigationType::LinkActivated),
              false);
    EXPECT_TRUE(log.contains("ERROR Internal navigation rejected"));
    EXPECT_TRUE(log.contains("ERROR External navigation rejected"));
    EXPECT_TRUE(device_->opened.empty());
}

TEST_F(NavigationFilterTest, UnreadableConfigurationKeepsOnlyOwnPages) {
    {
        tsrtest::LogCapture log;
        // The oops element is never closed, so parsing fails after the entry that allows
        // everything has already been read. That entry must be thrown away with the rest, which
        // leaves file URLs alone.
        auto filter = makeFilter("<widget><allow-navigation href=\"*\"/><oops></widget>");
        ASSERT_NE(filter, nullptr);
        EXPECT_TRUE(log.contains("config.xml parse error line"));
        EXPECT_EQ(filter->allowNavigations(), std::vector<std::string>{"file://"});
        EXPECT_TRUE(filter->allowIntents().empty());
        EXPECT_EQ(filter->filterUrl(*platform::Url::parse("https://example.com/")),
                  TSRIntentAndNavigationFilter::NoneAllowed);
        EXPECT_EQ(filter->filterUrl(*platform::Url::parse("file:///x")),
                  TSRIntentAndNavigationFilter::NavigationAllowed);
    }
    // makeFilter is about to replace vc_, and TearDown reaches just the last controller, so this
    // one is torn down here.
    vc_->tearDown();
    // The directory is shared by both halves of the test and makeFilter("") writes no file, so the
    // broken one would otherwise be read again.
    std::filesystem::remove(bundleDir_.path() + "/config.xml");
    tsrtest::LogCapture log;
    auto filter = makeFilter("");
    ASSERT_NE(filter, nullptr);
    EXPECT_TRUE(log.contains("config.xml not found in the main bundle"));
    EXPECT_EQ(filter->allowNavigations(), std::vector<std::string>{"file://"});
}

TEST_F(NavigationFilterTest, IntentWithoutDeviceIsLoggedAndDropped) {
    auto filter = makeFilter(kConfig);
    ASSERT_NE(filter, nullptr);
    // Takes away the device that SetUp installed, so there is nothing to hand the URL to.
    platform::Device::setCurrent(nullptr);
    tsrtest::LogCapture log;
    // The answer is still false: a URL meant for another application does not load inside just
    // because it could not be opened.
    EXPECT_EQ(filter->shouldOverrideLoadWithRequest(request("tel:5"), NavigationType::LinkActivated), false);
    EXPECT_TRUE(log.contains("tel:5"));
}

TEST(NavigationFilter, NothingIsAllowedBeforeTheConfigurationIsRead) {
    // Built directly, without a view controller or a configuration. The entries for the app's own
    // pages are added when the configuration is read, so until then even a file URL is refused.
    TSRIntentAndNavigationFilter filter;
    tsrtest::LogCapture log;
    EXPECT_EQ(filter.shouldOverrideLoadWithRequest(platform::UrlRequest(*platform::Url::parse("file:///x")),
                                                   NavigationType::Other),
              false);
    EXPECT_EQ(filter.filterUrl(*platform::Url::parse("https://example.com")),
              TSRIntentAndNavigationFilter::NoneAllowed);
}

}  // namespace
