/*
 * Checks how a URL the app is opened with reaches the page's handleOpenURL function. The plug-in
 * keeps a URL that arrives before the first page load and sends it as a script when the load is
 * announced; after that, a URL goes out as soon as its notification is posted. The fixture
 * registers the plug-in over a recording engine, and deliveries() picks the relevant scripts out
 * of what was recorded. The last test works on the script text alone, with URLs full of quotes,
 * line breaks and markup.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TSRHandleOpenURL.h"
#include "TSRViewController.h"
#include "platform/Dispatch.h"
#include "platform/Json.h"
#include "platform/NotificationCenter.h"
#include "TestSupport.h"

namespace {

class HandleOpenURLTest : public testing::Test {
protected:
    void SetUp() override {
        vc_ = TSRViewController::create();
        vc_->setWebViewEngine(engine_);
        plugin_ = std::make_shared<TSRHandleOpenURL>();
        plugin_->initWithWebViewEngine(engine_);
        vc_->registerPluginWithName(plugin_, "HandleOpenUrl");
    }
    void TearDown() override { vc_->tearDown(); }

    // Takes std::any so that tests can post a Url, plain text or something that is neither.
    // Running the loop afterwards completes any work put off to a later turn.
    static void postOpenURL(std::any object) {
        platform::NotificationCenter::defaultCenter().post(kTSRPluginHandleOpenURLNotification, nullptr,
                                                           std::move(object));
        platform::runUntilIdle();
    }
    static void postPageLoad() {
        platform::NotificationCenter::defaultCenter().post(kTSRPageDidLoadNotification, nullptr);
        platform::runUntilIdle();
    }
    // Dereferences without a check, so the text has to be one that parses.
    static platform::Url url(const std::string& text) { return *platform::Url::parse(text); }

    // Scripts that call handleOpenURL.
    std::vector<std::string> deliveries() const {
        std::vector<std::string> out;
        for (const auto& s : engine_->scripts)
            if (s.find("handleOpenURL(") != std::string::npos) out.push_back(s);
        return out;
    }

    std::shared_ptr<tsrtest::RecordingEngine> engine_ = std::make_shared<tsrtest::RecordingEngine>();
    std::shared_ptr<TSRViewController> vc_;
    std::shared_ptr<TSRHandleOpenURL> plugin_;
};

TEST_F(HandleOpenURLTest, UrlBeforeFirstPageWaitsForTheLoad) {
    postOpenURL(url("myapp://first"));
    postOpenURL(url("myapp://second/path?x=1"));  // replaces the first
    EXPECT_TRUE(deliveries().empty());
    // There is room for one waiting URL. The second notification has overwritten the first, and
    // the load below delivers just the second.
    ASSERT_TRUE(plugin_->url().has_value());

    postPageLoad();
    ASSERT_EQ(deliveries().size(), 1u);
    EXPECT_NE(deliveries()[0].find(
                  "document.addEventListener('deviceready',function(){if (typeof handleOpenURL === 'function') { "
                  "handleOpenURL(\"myapp://second/path?x=1\");}});"),
              std::string::npos);
    // Delivery empties the slot; if it stayed filled, the next page load would send the URL again.
    EXPECT_FALSE(plugin_->url().has_value());

    // A later load delivers nothing again.
    postPageLoad();
    EXPECT_EQ(deliveries().size(), 1u);
}

TEST_F(HandleOpenURLTest, UrlAfterLoadIsDeliveredAtOnce) {
    // A load with nothing waiting sends nothing, but from here on the plug-in counts the page as
    // loaded.
    postPageLoad();
    EXPECT_TRUE(deliveries().empty());
    postOpenURL(url("myapp://now"));
    ASSERT_EQ(deliveries().size(), 1u);
    EXPECT_NE(deliveries()[0].find("handleOpenURL(\"myapp://now\")"), std::string::npos);
    EXPECT_FALSE(plugin_->url().has_value());
    // A string is accepted as the notification's object as well as a Url.
    postOpenURL(std::string("myapp://as-text"));
    EXPECT_EQ(deliveries().size(), 2u);
}

TEST_F(HandleOpenURLTest, DeliveryIsEvaluatedInThePageAtOnceAndUnwrapped) {
    postPageLoad();
    const size_t before = engine_->scripts.size();
    // No turn of the main loop: the script must already have gone to the page.
    platform::NotificationCenter::defaultCenter().post(kTSRPluginHandleOpenURLNotification, nullptr,
                                                       url("myapp://direct"));
    // Exactly one new script, equal to openURLScript's text, shows that it went straight to the
    // engine with no wrapper around it.
    ASSERT_EQ(engine_->scripts.size(), before + 1);
    EXPECT_EQ(engine_->scripts.back(), TSRHandleOpenURL::openURLScript(url("myapp://direct")));
}

TEST_F(HandleOpenURLTest, NotificationWithoutUrlIsLogged) {
    postPageLoad();
    tsrtest::LogCapture log;
    // An int and an empty any are both neither URL nor text, so each logs one line and delivers
    // nothing, which gives the count of 2.
    postOpenURL(42);
    postOpenURL(std::any());
    EXPECT_TRUE(deliveries().empty());
    EXPECT_EQ(log.count("TSRPluginHandleOpenURLNotification without a URL"), 2u);
}

// The URL arrives from another application: whatever it holds, it stays one string argument.
TEST(HandleOpenURLScript, UrlIsAnInertStringLiteral) {
    const std::string prefix =
        "document.addEventListener('deviceready',function(){if (typeof handleOpenURL === 'function') { "
        "handleOpenURL(";
    const std::string suffix = ");}});";
    // The rows try to end the literal with either kind of quote, escape its closing quote with a
    // trailing backslash, break the line, close a script element, or bring in control and
    // non-ASCII bytes.
    const std::vector<std::string> urls = {
        "myapp://plain/path?q=1#frag",
        "myapp://x/\");alert(document.cookie);//",
        "myapp://x/');alert(1);//",
        "myapp://x/a\\\"b\\",
        "myapp://x/line\nbreak\rreturn\ttab",
        "myapp://x/sep\xE2\x80\xA8line\xE2\x80\xA9para",
        "myapp://x/</script><script>alert(1)</script>",
        "myapp://x/caf\xC3\xA9/\xF0\x9F\x98\x80",
        "myapp://x/\x01\x1f\x7f",
    };
    for (const auto& text : urls) {
        SCOPED_TRACE(text);
        auto parsed = platform::Url::parse(text);
        ASSERT_TRUE(parsed.has_value());
        std::string script = TSRHandleOpenURL::openURLScript(*parsed);
        ASSERT_EQ(script.rfind(prefix, 0), 0u);
        // Checked before the subtractions below, which are unsigned and would wrap around for a
        // script shorter than its frame.
        ASSERT_GE(script.size(), prefix.size() + suffix.size());
        ASSERT_EQ(script.substr(script.size() - suffix.size()), suffix);
        std::string literal = script.substr(prefix.size(), script.size() - prefix.size() - suffix.size());

        // One double-quoted literal whose value is exactly the URL's text.
        ASSERT_GE(literal.size(), 2u);
        EXPECT_EQ(literal.front(), '"');
        EXPECT_EQ(literal.back(), '"');
        // Compared with absoluteString() and not with the input, so the check holds even where
        // parsing rewrites the text.
        EXPECT_EQ(Json::parse(literal).get<std::string>(), parsed->absoluteString());
        // Nothing inside can end it or break the line it is on.
        std::string inner = literal.substr(1, literal.size() - 2);
        for (size_t i = 0; i < inner.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(inner[i]);
            // Printable ASCII is all that may appear raw; anything else has to be written as an
            // escape.
            EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "raw byte " << int(c) << " at " << i;
            if (c == '\\') {
                ++i;  // an escape takes the next character
                continue;
            }
            EXPECT_NE(c, '"');
            EXPECT_NE(c, '\'');
            // With no raw '<' the text cannot form a closing script tag.
            EXPECT_NE(c, '<');
        }
    }
}

}  // namespace
