/*
 * Builds the throwaway app that the window tests run. The constructor writes the bundle under App/
 * in its temporary folder and creates an empty data/ next to it; the path getters derive from that
 * same folder, and runArguments turns them into the runner's command line. bridgePage makes the
 * HTML a test passes in as a page, and its log() depends on the Console feature the constructor
 * puts in config.xml.
 */
#include "TestApp.h"

namespace e2e {

namespace {

// Left open on purpose: the constructor appends infoExtras and then the closing dict and plist
// tags, so extra keys land inside the dict.
const char* kInfoPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
    <key>CFBundleIdentifier</key><string>org.orvane.tessaro.e2e</string>
    <key>CFBundleDisplayName</key><string>E2E App</string>
    <key>CFBundleExecutable</key><string>E2E</string>
    <key>CFBundleVersion</key><string>1</string>
)";

// Both strings go into the XML unescaped, so they must not hold quotes, ampersands or angle
// brackets. Without onload the param is left out rather than written as false.
std::string feature(const std::string& name, const std::string& className, bool onload) {
    return "    <feature name=\"" + name + "\"><param name=\"ios-package\" value=\"" + className + "\" />" +
           (onload ? "<param name=\"onload\" value=\"true\" />" : "") + "</feature>\n";
}

}  // namespace

TestApp::TestApp(const std::string& configExtras, const std::map<std::string, std::string>& www,
                 const std::string& infoExtras) {
    folder_.write("App/Info.plist", kInfoPlist + infoExtras + "\n</dict>\n</plist>\n");
    std::string config =
        "<?xml version='1.0' encoding='utf-8'?>\n"
        "<widget id=\"org.orvane.tessaro.e2e\" version=\"1.0.0\" xmlns=\"http://www.w3.org/ns/widgets\">\n"
        "    <name>E2E App</name>\n    <content src=\"index.html\" />\n" +
        feature("Console", "TSRLogger", true) + feature("Greeter", "HelloGreeter", false) +
        feature("IntentAndNavigationFilter", "TSRIntentAndNavigationFilter", true) +
        feature("HandleOpenUrl", "TSRHandleOpenURL", true) + feature("LaunchScreen", "TSRLaunchScreen", false) +
        "    <preference name=\"FadeSplashScreenDuration\" value=\"250\" />\n" + configExtras + "\n</widget>\n";
    folder_.write("App/config.xml", config);
    folder_.write("App/www/tessaro.js", bridgeScriptSource());
    for (const auto& [name, content] : www) folder_.write("App/www/" + name, content);
    // Beside App rather than in it, so that what a run stores never mixes with the bundle.
    std::filesystem::create_directories(folder_.path() / "data");
}

std::string TestApp::bundlePath() const { return (folder_.path() / "App").string(); }

std::string TestApp::wwwPath() const { return (folder_.path() / "App" / "www").string(); }

std::string TestApp::dataPath() const { return (folder_.path() / "data").string(); }

std::vector<std::string> TestApp::runArguments(const std::vector<std::string>& extra) const {
    std::vector<std::string> arguments{bundlePath(), "--data", dataPath(), "--control", "-"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

std::string bridgePage(const std::string& body) {
    // The bridge script comes before the inline one and the body comes last, so scripts in the
    // body can use both tessaro and log().
    return R"html(<!doctype html><html><head><meta charset="utf-8"><title>e2e</title>
<script src="tessaro.js"></script>
<script>
function log(text) { tessaro.exec(null, null, 'Console', 'logLevel', ['LOG', String(text)]); }
document.addEventListener('deviceready', function () { log('ready: ' + location.href); });
</script></head><body><p>e2e page</p>
)html" + body +
           "\n</body></html>\n";
}

}  // namespace e2e
