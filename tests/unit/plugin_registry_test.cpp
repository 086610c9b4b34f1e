// Plug-in base and registry, config.xml reading, preferences, timers and the logger plug-in.
#include <gtest/gtest.h>

#include "BridgeFixture.h"
#include "TSRPluginClassRegistry.h"
#include "TSRTimer.h"
#include "platform/Application.h"
#include "platform/NotificationCenter.h"
#include "platform/Plist.h"

// Feature names become lowercase keys. A package param outside a feature is ignored (Stray), and a
// later param without a value takes back the earlier one, as with Dropped and Lost. For startup,
// the param name may be in any case but its value must be "true" exactly, so Up counts and Caps
// does not; an onload attribute on the param counts even as "True", so Attr does.
TEST(ConfigParser, ReadsFeaturesPreferencesAndContent) {
    TSRConfigParser parser;
    ASSERT_TRUE(parser.parse(R"(<widget>
      <preference name="FadeSplashScreenDuration" value="300"/>
      <preference name="Dropped" value="x"/>
      <preference name="dropped"/>
      <param name="ios-package" value="Stray"/>
      <feature name="Camera"><param name="ios-package" value="TSRCamera"/></feature>
      <feature name="Up"><param name="ONLOAD" value="true"/><param name="ios-package" value="UpClass"/></feature>
      <feature name="Caps"><param name="onload" value="TRUE"/></feature>
      <feature name="Attr"><param name="onload" value="TRUE" onload="True"/></feature>
      <feature name="Lost"><param name="ios-package" value="A"/><param name="ios-package"/></feature>
      <content src="main.html?x=1"/>
      <allow-navigation href="https://*.example.com/*"/>
      <allow-intent href="tel:*"/>
    </widget>)"));
    // Copying into a std::map makes the comparison independent of the order in which the parser
    // keeps its entries.
    std::map<std::string, std::string> plugins(parser.pluginsDict().begin(), parser.pluginsDict().end());
    EXPECT_EQ(plugins, (std::map<std::string, std::string>{{"camera", "TSRCamera"}, {"up", "UpClass"}}));
    // Startup names keep document order, and a feature without a package such as Attr can still be
    // listed here although it is absent from the plug-in map.
    EXPECT_EQ(parser.startupPluginNames(), (std::vector<std::string>{"up", "attr"}));
    EXPECT_EQ(parser.settings().tessaroSettingForKey("fadesplashscreenduration"), "300");
    EXPECT_TRUE(parser.settings().tessaroSettingForKey("Dropped").is_null());
    EXPECT_EQ(parser.startPage(), "main.html?x=1");
    EXPECT_EQ(parser.allowNavigations(), (std::vector<std::string>{"https://*.example.com/*"}));
    EXPECT_EQ(parser.allowIntents(), (std::vector<std::string>{"tel:*"}));
}

TEST(ConfigParser, ParseErrorsGiveLineAndColumn) {
    TSRConfigParser parser;
    // The feature is still open when </widget> arrives on the third line. Counting from 0, column
    // 2 is the tag name after "</".
    EXPECT_FALSE(parser.parse("<widget>\n  <feature name=\"a\">\n</widget>"));
    EXPECT_EQ(parser.parseError(), "config.xml parse error line 3 col 2");
    TSRConfigParser empty;
    // Empty input is a failure too and must still fill in the message. The exact position is left
    // open by checking the prefix alone.
    EXPECT_FALSE(empty.parse(""));
    EXPECT_TRUE(empty.parseError().rfind("config.xml parse error line ", 0) == 0);
}

TEST(Settings, BoolAndFloatReadingRules) {
    TSRSettings s;
    tsrtest::LogCapture logs;
    s.setTessaroSetting("YES", "A");
    s.setTessaroSetting("1", "B");
    s.setTessaroSetting("False", "C");
    s.setTessaroSetting(1, "D");
    s.setTessaroSetting(2, "E");
    s.setTessaroSetting("abc", "F");
    s.setTessaroSetting("2.5xyz", "G");
    // Settings are stored under capital letters and read under small ones, so these checks also
    // cover case-insensitive keys. "YES" is neither true nor false as a setting, so the caller's
    // default comes back both times, while "1", "False" and the number 1 override the default.
    EXPECT_TRUE(s.tessaroBoolSettingForKey("a", true));
    EXPECT_FALSE(s.tessaroBoolSettingForKey("a", false));
    EXPECT_TRUE(s.tessaroBoolSettingForKey("b", false));
    EXPECT_FALSE(s.tessaroBoolSettingForKey("c", true));
    EXPECT_TRUE(s.tessaroBoolSettingForKey("d", false));
    EXPECT_TRUE(s.tessaroBoolSettingForKey("e", true));
    // A value that cannot be read as a bool falls back silently; the log line is reserved for a
    // key that is not defined at all.
    EXPECT_TRUE(logs.lines().empty());
    EXPECT_TRUE(s.tessaroBoolSettingForKey("Missing", true));
    EXPECT_TRUE(logs.hasLine(R"(The preference key "Missing" is not defined and will default to "TRUE")"));
    // Text without a leading number gives 0 and not the default, and trailing characters after a
    // number are ignored. The default of 7 is returned just for an undefined key.
    EXPECT_DOUBLE_EQ(s.tessaroFloatSettingForKey("F", 7), 0);
    EXPECT_DOUBLE_EQ(s.tessaroFloatSettingForKey("G", 7), 2.5);
    EXPECT_DOUBLE_EQ(s.tessaroFloatSettingForKey("none", 7), 7);
}

class RegistryTest : public tsrtest::BridgeFixture {};

TEST_F(RegistryTest, CreatesOncePerServiceWhateverTheCase) {
    auto a = vc->getCommandInstance("ECHO");
    auto b = vc->getCommandInstance("echo");
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    // A count of 1 after two lookups shows that the second one returned the stored object without
    // initializing it again.
    EXPECT_EQ(std::dynamic_pointer_cast<tsrtest::EchoPlugin>(a)->initializeCount, 1);
    EXPECT_EQ(a->viewController(), vc);
    EXPECT_EQ(a->commandDelegate(), vc->commandDelegate());
    EXPECT_FALSE(vc->getCommandInstance("unknown"));
}

TEST_F(RegistryTest, RetriesUnderTheExecutableQualifiedName) {
    // The class is registered just under its qualified name while the configuration says
    // QualifiedOnly. The lookup must therefore fail once and then succeed with the executable name
    // and a dot put in front.
    TSRPluginClassRegistry::registerClass("HelloApp.QualifiedOnly",
                                          [] { return std::make_shared<tsrtest::EchoPlugin>(); });
    // The executable name is read from Info.plist, so the file has to be written and the main
    // bundle opened anew before the plug-in is asked for.
    bundleDir.write("Info.plist", platform::plistXml({{"CFBundleExecutable", "HelloApp"}}));
    platform::Bundle::setMainBundle(platform::Bundle::bundleWithPath(bundleDir.path()));
    TSRConfigParser parser;
    ASSERT_TRUE(parser.parse(R"(<widget><feature name="Q"><param name="ios-package" value="QualifiedOnly"/>
      </feature></widget>)"));
    vc->applyConfiguration(parser);
    EXPECT_TRUE(vc->getCommandInstance("q"));
}

TEST_F(RegistryTest, RegisterWithNameMapsTheService) {
    auto plugin = std::make_shared<tsrtest::EchoPlugin>();
    vc->registerPluginWithName(plugin, "MyEcho");
    // The lookup returns the very object that was registered, under a name in another case, and no
    // second object is created for the service.
    EXPECT_EQ(vc->getCommandInstance("myecho"), plugin);
    EXPECT_EQ(plugin->initializeCount, 1);
}

TEST_F(RegistryTest, StartupPluginsAreCreatedAndTimed) {
    tsrtest::LogCapture logs;
    TSRConfigParser parser;
    ASSERT_TRUE(parser.parse(R"(<widget><feature name="Echo"><param name="ios-package" value="EchoPlugin"
      onload="true"/></feature></widget>)"));
    vc->applyConfiguration(parser);
    // The configuration must be applied first, since it supplies the startup names. Each startup
    // plug-in is timed under its lowercase service name, and one more timer covers the whole loop.
    vc->createStartupPlugins();
    EXPECT_TRUE(vc->pluginObjectForClass("EchoPlugin"));
    EXPECT_TRUE(logs.contains("[TSRTimer][echo] "));
    EXPECT_TRUE(logs.contains("[TSRTimer][TotalPluginStartup] "));
}

TEST_F(RegistryTest, PluginsAnswerTheirNotificationsUntilReleased) {
    // Counts the calls to each hook, so that a notification delivered twice or to the wrong hook
    // shows up as a wrong number.
    struct Hooked : tsrtest::EchoPlugin {
        int terminate = 0, memory = 0, open = 0, openWithSource = 0;
        std::string url;
        void onAppTerminate() override { ++terminate; }
        void onMemoryWarning() override { ++memory; }
        void handleOpenURL(const platform::Notification& n) override {
            ++open;
            url = std::any_cast<platform::Url>(n.object).absoluteString();
        }
        void handleOpenURLWithApplicationSourceAndAnnotation(const platform::Notification&) override {
            ++openWithSource;
        }
    };
    auto plugin = std::make_shared<Hooked>();
    // The plug-in is initialized directly, without the registry, so this test holds the one owning
    // pointer and can end its life below with reset().
    plugin->initWithWebViewEngine(engine);
    auto& center = platform::NotificationCenter::defaultCenter();
    platform::Application::shared().sendEvent(platform::AppEvent::WillTerminate);
    platform::Application::shared().sendEvent(platform::AppEvent::MemoryWarning);
    center.post(kTSRPluginHandleOpenURLNotification, nullptr, *platform::Url::parse("app://x"));
    center.post(kTSRPluginHandleOpenURLWithAppSourceAndAnnotationNotification, nullptr, Json::object());
    // The reset notification is filtered by sender: it counts when it comes from this engine's web
    // view. The later post from the address of a local variable must leave the count at 1.
    center.post(kTSRPluginResetNotification, engine->webViewIdentity());
    EXPECT_EQ(plugin->terminate, 1);
    EXPECT_EQ(plugin->memory, 1);
    EXPECT_EQ(plugin->open, 1);
    EXPECT_EQ(plugin->url, "app://x");
    EXPECT_EQ(plugin->openWithSource, 1);
    EXPECT_EQ(plugin->resetCount, 1);
    int other = 0;
    center.post(kTSRPluginResetNotification, &other);
    EXPECT_EQ(plugin->resetCount, 1);
    plugin.reset();
    platform::Application::shared().sendEvent(platform::AppEvent::WillTerminate);  // no dangling observer
}

TEST_F(RegistryTest, TearDownDisposesEveryPlugin) {
    // Holding the pointer keeps the plug-in alive past tearDown, which makes it possible to see
    // that its links to the controller and the delegate were cleared.
    auto plugin = vc->getCommandInstance("Echo");
    vc->tearDown();
    EXPECT_FALSE(plugin->viewController());
    EXPECT_FALSE(plugin->commandDelegate());
}

TEST(Timer, NamesAreCaseInsensitiveAndMisuseIsLogged) {
    tsrtest::LogCapture logs;
    // Timers are shared by the process, so this start depends on earlier tests having stopped
    // theirs; a leftover timer of the same name would add a log line and break the count of two.
    TSRTimer::start("TotalPluginStartup");
    TSRTimer::start("totalpluginstartup");
    EXPECT_TRUE(logs.hasLine("Timer called 'totalpluginstartup' already exists."));
    TSRTimer::stop("totalpluginstartup");
    auto lines = logs.lines();
    ASSERT_EQ(lines.size(), 2u);
    // The refused second start leaves the first timer in place, so the result is printed with the
    // spelling used when it was first started.
    EXPECT_EQ(lines[1].rfind("[TSRTimer][TotalPluginStartup] ", 0), 0u);
    EXPECT_EQ(lines[1].substr(lines[1].size() - 2), "ms");
    TSRTimer::stop("TotalPluginStartup");
    EXPECT_TRUE(logs.hasLine("Timer called 'TotalPluginStartup' does not exist."));
    TSRTimer::start("a");
    TSRTimer::clearAll();
    // The log is cleared after clearAll, so the line checked below can come only from the stop
    // that follows.
    logs.clear();
    TSRTimer::stop("a");
    EXPECT_TRUE(logs.hasLine("Timer called 'a' does not exist."));
}

class LoggerTest : public tsrtest::BridgeFixture {};

TEST_F(LoggerTest, WritesPageLinesToTheSystemLog) {
    tsrtest::LogCapture logs;
    // Each entry holds a callback id, a service, an action and its arguments. LOG writes the bare
    // text and WARN puts its level in front, while the entry without arguments must pass without
    // an answer to the page.
    queue()->enqueueCommandBatch(
        R"([["c1","Console","logLevel",["LOG","plain line"]],["c2","Console","logLevel",["WARN","careful"]],
            ["c3","Console","logLevel",[]]])");
    queue()->executePending();
    platform::runUntilIdle();
    EXPECT_TRUE(logs.hasLine("plain line"));
    EXPECT_TRUE(logs.hasLine("WARN: careful"));
    EXPECT_TRUE(engine->scripts.empty());  // no result is sent
}

TEST_F(RegistryTest, LocalizedStringsAndImagesComeFromThePluginsResourceBundle) {
    // Resources are looked up in a bundle named after the plug-in class. The text holds a comment
    // and escaped quotes, both of which the strings reader has to handle.
    bundleDir.write("EchoPlugin.bundle/en.lproj/Localizable.strings",
                    "/* texts */\n\"greeting\" = \"Hello \\\"you\\\"\";\n\"bye\" = \"Bye\";\n");
    bundleDir.write("EchoPlugin.bundle/icon.png", "png");
    auto plugin = vc->getCommandInstance("Echo");
    EXPECT_EQ(plugin->pluginLocalizedString("greeting"), "Hello \"you\"");
    // An unknown key comes back as the text itself, so a caller always has something to show; an
    // unknown image, by contrast, gives an empty result.
    EXPECT_EQ(plugin->pluginLocalizedString("missing"), "missing");
    EXPECT_EQ(plugin->pluginImageResource("icon"), bundleDir.path() + "/EchoPlugin.bundle/icon.png");
    EXPECT_FALSE(plugin->pluginImageResource("none"));
}
