// The headless runner as a process: the control protocol on stdin/stdout, bad lines, start-up
// failures and the exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/Json.h"
#include "RunnerScript.h"
#include "TestPki.h"
#include "TestSupport.h"
#include "file_fixture.h"
#include "image_fixture.h"

#include <filesystem>

#ifdef TSR_RUN_BINARY

namespace {

using tsrtest::RunnerOutput;
using tsrtest::runRunner;

// The data folder comes from the caller, so a test can use a fresh container and look into it
// afterwards. Tests append further options to the returned text.
std::string exampleArguments(const tsrtest::TempDir& data) {
    return std::string("--headless ") + TSR_SOURCE_DIR + "/examples/hello --data " + data.path();
}

TEST(HeadlessRunner, RunsAScriptedSessionOfTheExample) {
    tsrtest::TempDir data;
    // Good ops are mixed with a line that is not JSON, an unknown op and a navigate without its
    // navigationType. Each of those must give one error event while the session carries on. The
    // message after quit must never run, which the search for Greeter2 at the end checks.
    RunnerOutput run = runRunner(exampleArguments(data), R"({"op":"message","body":["Greeter1","Greeter","greet",["Ann"]]}
{"op":"idle"}
not json at all
{"op":"fly"}
{"op":"navigate","url":"https://example.org/"}
{"op":"app","event":"didEnterBackground"}
{"op":"dialog","kind":"confirm","message":"Sure?"}
{"op":"tap","button":"Cancel"}
{"op":"request","url":"app://localhost/index.html"}
{"op":"quit"}
{"op":"message","body":["Greeter2","Greeter","greet",["never"]]}
)");
    EXPECT_EQ(run.status, 0);
    // The streamed front() is evaluated just when the check fails, and then the list has an entry.
    EXPECT_TRUE(run.badLines.empty()) << run.badLines.front();
    ASSERT_EQ(run.named("ready").size(), 1u);
    auto evals = run.named("eval");
    ASSERT_GE(evals.size(), 2u);
    // Events keep the order of the input: the greeting's answer comes first, then the pause event
    // caused by didEnterBackground.
    EXPECT_EQ(evals[0]["script"], "tessaro.require('tessaro/exec').nativeCallback('Greeter1',1,\"Hello, Ann!\",0, 1)");
    EXPECT_NE(evals[1]["script"].get<std::string>().find("fireDocumentEvent('pause', null, true)"), std::string::npos);
    auto errors = run.named("error");
    // Three errors come from the faulty lines and the fourth from the request op. They are
    // compared by position, so a new line that fails has to be counted in here.
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_EQ(errors[0]["text"], "not JSON: not json at all");
    EXPECT_EQ(errors[1]["text"], "unknown op \"fly\"");
    EXPECT_EQ(errors[2]["text"], "missing field \"navigationType\" in op \"navigate\"");
    // Tapping Cancel answers the confirm dialog with false. at(0) throws if no dialogResult was
    // reported, which fails the test instead of reading past the end.
    EXPECT_EQ(run.named("dialogResult").at(0)["value"], false);
    EXPECT_EQ(errors[3]["text"], "request: no URL scheme handler for \"app\"") << "the example serves files";
    EXPECT_TRUE(run.named("response").empty());
    for (const auto& e : evals) EXPECT_EQ(e["script"].get<std::string>().find("Greeter2"), std::string::npos);
    // The log carries the start-up.
    auto logs = run.named("log");
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(logs[0]["text"], "Orvane Tessaro iOS platform version 7.1.1 is starting.");
}

TEST(HeadlessRunner, EndOfInputRunsUntilIdleThenQuits) {
    tsrtest::TempDir data;
    // The input has neither a quit nor a final line break, so the unfinished last line must still
    // be carried out before the runner stops. With no name in the arguments, the greeting falls
    // back to World.
    RunnerOutput run = runRunner(exampleArguments(data), R"({"op":"message","body":["Greeter1","Greeter","greet",[]]})");
    EXPECT_EQ(run.status, 0);
    auto evals = run.named("eval");
    ASSERT_EQ(evals.size(), 1u);
    EXPECT_NE(evals[0]["script"].get<std::string>().find("Hello, World!"), std::string::npos);
}

TEST(HeadlessRunner, StartUpFailuresEndWithAFailureStatusAndTheirMessage) {
    tsrtest::TempDir bundle, data;
    bundle.write("Info.plist", R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
        <key>CFBundleIdentifier</key><string>org.orvane.broken</string></dict></plist>)");
    bundle.write("www/index.html", "<p>hi</p>");
    // The quit line is there in case the runner does start. Here it must give up earlier, with
    // status 1 and without a ready event.
    RunnerOutput missing = runRunner("--headless " + bundle.path() + " --data " + data.path(), "{\"op\":\"quit\"}\n");
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.named("ready").empty());
    bool logged = false;
    // All log lines are searched, because others may come before the error.
    for (const auto& e : missing.named("log")) logged |= e["text"] == "ERROR: config.xml not found in the main bundle!";
    EXPECT_TRUE(logged);

    // The same bundle now has a config file, but its content element is never closed, so the
    // failure moves from finding the file to parsing it.
    bundle.write("config.xml", "<widget><content src='index.html'></widget>");
    RunnerOutput broken = runRunner("--headless " + bundle.path() + " --data " + data.path(), "{\"op\":\"quit\"}\n");
    EXPECT_EQ(broken.status, 1);
    ASSERT_FALSE(broken.named("log").empty());
    // rfind with position 0 tests for a prefix, which leaves the column and the parser's wording
    // open.
    EXPECT_EQ(broken.named("log").back()["text"].get<std::string>().rfind("config.xml parse error line 1 col", 0), 0u);
}

// Gives the position of the first event with this name whose field is a string containing the
// text. If there is none it returns events.size(), which is greater than any real position, so
// callers comparing positions have to rule that value out. The is_string test comes before get,
// which would throw on another type.
size_t firstIndex(const std::vector<Json>& events, const std::string& name, const std::string& field,
                  const std::string& containing) {
    for (size_t i = 0; i < events.size(); ++i) {
        const Json& e = events[i];
        if (e.value("event", "") == name && e.contains(field) && e[field].is_string() &&
            e[field].get<std::string>().find(containing) != std::string::npos)
            return i;
    }
    return events.size();
}

TEST(HeadlessRunner, LinksOfTheExampleAreFilteredAndOpenedOutside) {
    tsrtest::TempDir data;
    // Five navigations that differ in scheme, host and origin: a tapped phone link, the same link
    // from a sub frame without a tap, an ftp link, a link to the app's own host and one to another
    // host.
    RunnerOutput run = runRunner(exampleArguments(data), R"({"op":"navigate","url":"tel:+15550100","navigationType":"linkActivated"}
{"op":"navigate","url":"tel:+15550100","navigationType":"other","targetFrame":"sub","mainDocumentURL":"https://hello.example.org/"}
{"op":"navigate","url":"ftp://files.example.org/a.zip","navigationType":"linkActivated"}
{"op":"navigate","url":"https://hello.example.org/about","navigationType":"linkActivated"}
{"op":"navigate","url":"https://news.example.net/","navigationType":"linkActivated"}
{"op":"quit"}
)");
    EXPECT_EQ(run.status, 0);
    auto navigations = run.named("navigation");
    // The start page first, then one decision per link.
    ASSERT_EQ(navigations.size(), 6u);
    EXPECT_EQ(navigations[0]["decision"], "allow");
    const std::vector<std::pair<std::string, std::string>> decided = {
        {"tel:+15550100", "cancel"},
        {"tel:+15550100", "cancel"},
        {"ftp://files.example.org/a.zip", "cancel"},
        {"https://hello.example.org/about", "allow"},
        {"https://news.example.net/", "cancel"},
    };
    for (size_t i = 0; i < decided.size(); ++i) {
        EXPECT_EQ(navigations[i + 1]["url"], decided[i].first);
        EXPECT_EQ(navigations[i + 1]["decision"], decided[i].second);
    }
    auto opened = run.named("openExternal");
    // Four links are cancelled but two are opened outside. The phone link from the sub frame was
    // not tapped, so it is dropped, and the ftp link is allowed neither inside nor outside.
    ASSERT_EQ(opened.size(), 2u) << "the tapped phone link and the web link nobody allowed inside";
    EXPECT_EQ(opened[0]["url"], "tel:+15550100");
    EXPECT_EQ(opened[1]["url"], "https://news.example.net/");
    std::vector<std::string> rejections;
    for (const auto& e : run.named("log"))
        if (e["text"].get<std::string>().find("navigation rejected") != std::string::npos) rejections.push_back(e["text"]);
    // The ftp link is turned down twice, first for navigation inside the app and then for opening
    // outside. Since the whole list is compared, the other cancelled links must not log a
    // rejection.
    EXPECT_EQ(rejections,
              (std::vector<std::string>{
                  "ERROR Internal navigation rejected - <allow-navigation> not set for url='ftp://files.example.org/a.zip'",
                  "ERROR External navigation rejected - <allow-intent> not set for url='ftp://files.example.org/a.zip'"}));
}

TEST(HeadlessRunner, UrlsTheAppIsOpenedWithReachThePageAfterItHasLoaded) {
    tsrtest::TempDir data;
    // One URL is given on the command line and the other arrives as an op once the runner is
    // ready, which covers delivery both during start-up and in a running app.
    RunnerOutput run = runRunner(exampleArguments(data) + " --open-url 'hello://greet?name=Ann'",
                                 R"({"op":"openURL","url":"hello://again","sourceApplication":"org.example.other"}
{"op":"quit"}
)");
    EXPECT_EQ(run.status, 0);
    const auto& events = run.events;
    size_t load = firstIndex(events, "load", "url", "index.html");
    size_t started = firstIndex(events, "navigation", "url", "index.html");
    size_t first = firstIndex(events, "eval", "script", "handleOpenURL(\"hello://greet?name=Ann\")");
    size_t ready = firstIndex(events, "ready", "event", "ready");
    size_t second = firstIndex(events, "eval", "script", "handleOpenURL(\"hello://again\")");
    // Checking the last position is enough. The comparisons below put each earlier event before
    // the next one, so if second is a real position, the other four are too.
    ASSERT_LT(second, events.size());
    EXPECT_LT(load, started);
    EXPECT_LT(started, first);
    EXPECT_LT(first, ready) << "delivered while starting, once the page was there";
    EXPECT_LT(ready, second);
    // Counts the deliveries over the whole run, so a URL sent twice would show up even though the
    // order above still held.
    size_t deliveries = 0;
    for (const auto& e : run.named("eval"))
        deliveries += e["script"].get<std::string>().find("handleOpenURL(") != std::string::npos;
    EXPECT_EQ(deliveries, 2u);
}

TEST(HeadlessRunner, CommandLineMistakes) {
    const std::string hello = std::string(TSR_SOURCE_DIR) + "/examples/hello";
    // Status 2 stands for a command line that makes no sense, 1 for a run that could not start,
    // and 0 for help. The last two lines pair options with the wrong mode: --control without
    // --headless, and --screenshot with it.
    EXPECT_EQ(runRunner("", "").status, 2);
    EXPECT_EQ(runRunner("--headless /nonexistent/bundle", "").status, 1);
    EXPECT_EQ(runRunner("--help", "").status, 0);
    EXPECT_EQ(runRunner(hello + " --control stdin", "").status, 2);
    EXPECT_EQ(runRunner("--headless " + hello + " --screenshot /tmp/x.png", "").status, 2);
}

TEST(HeadlessRunner, TheWindowWithoutADisplayIsRefusedWithAWayOut) {
    tsrtest::TempDir data;
    // env -u removes both display variables even if the tests run on a desktop. The order of the
    // redirections matters: stderr is first pointed at the pipe, then stdout is discarded. The
    // other way round, both would go to /dev/null and the text would be empty.
    std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(TSR_RUN_BINARY) + " " + TSR_SOURCE_DIR +
                          "/examples/hello --data " + data.path() + " 2>&1 >/dev/null </dev/null";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_TRUE(out);
    std::string text;
    // fgets stops at a line break or a full buffer; longer lines arrive in pieces and are joined
    // again in text.
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, out)) text += buffer;
    int status = pclose(out);
    // WIFEXITED is asked first, because the exit status has a meaning just for a process that
    // ended by itself. A runner killed by a signal fails here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << text;
    EXPECT_NE(text.find("--headless"), std::string::npos) << text;
    // A build with the window says how to get a display; one without says why there is none.
    EXPECT_TRUE(text.find("xvfb-run") != std::string::npos || text.find("TSR_BUILD_GTK off") != std::string::npos)
        << text;
}

// The device ops of the photo library: pictures added from outside, the user's answer for the
// photos, and the page reading an asset through the file plug-in behind that answer.
TEST(HeadlessRunner, MediaAddedToThePhotoLibraryIsReadBehindThePermission) {
    tsrtest::TempDir bundle, data, media;
    bundle.write("Info.plist", R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
        <key>CFBundleIdentifier</key><string>org.orvane.photos</string></dict></plist>)");
    bundle.write("www/index.html", "<p>photos</p>");
    bundle.write("config.xml", R"(<widget id="org.orvane.photos"><content src="index.html"/>
        <feature name="File"><param name="ios-package" value="TSRFile"/></feature></widget>)");
    // The content is plain text, so it can be recognized in the answer, and it shows that the
    // bytes are passed on without being decoded as a picture.
    media.write("beach.jpg", "not really a JPEG");
    // The URL has to be known before the run, because the read messages in the script already use
    // it. Its id is the one given in the addMedia op.
    const std::string url = "assets-library://asset/asset.JPG?id=PIC1&ext=JPG";
    // The same asset is read twice, first with photos denied and then granted. The idle after each
    // message lets that read finish before the permission changes. Three further lines are wrong
    // on purpose: a path that does not exist, an unknown status and an unknown service.
    RunnerOutput run = runRunner("--headless " + bundle.path() + " --data " + data.path(),
                                 R"({"op":"addMedia","path":")" + media.path() +
                                     R"(/beach.jpg","id":"PIC1","name":"IMG_0001.JPG","created":"2026-01-02T03:04:05Z"}
{"op":"addMedia","path":")" + media.path() + R"(/missing.jpg"}
{"op":"authorize","service":"photos","status":"denied"}
{"op":"message","body":["File1","File","readAsText",[")" + url + R"(","UTF-8",0,-1]]}
{"op":"idle"}
{"op":"authorize","service":"photos","status":"granted"}
{"op":"message","body":["File2","File","readAsText",[")" + url + R"(","UTF-8",0,-1]]}
{"op":"idle"}
{"op":"authorize","service":"photos","status":"maybe"}
{"op":"authorize","service":"telepathy","status":"granted"}
{"op":"quit"}
)");
    EXPECT_EQ(run.status, 0);
    auto added = run.named("mediaAdded");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0]["url"], url);

    auto errors = run.named("error");
    // The refused read is not among these errors: it is answered to the page through its callback,
    // while error events report ops that could not be carried out.
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0]["text"].get<std::string>().rfind("addMedia: ", 0), 0u) << errors[0];
    EXPECT_EQ(errors[1]["text"], "unknown status \"maybe\"");
    EXPECT_EQ(errors[2]["text"], "unknown service \"telepathy\"");

    std::string refused, read;
    for (const auto& e : run.named("eval")) {
        const std::string script = e["script"];
        if (script.find("'File1'") != std::string::npos) refused = script;
        if (script.find("'File2'") != std::string::npos) read = script;
    }
    // Checks that the refusal does not carry the content along, in addition to having the right
    // status and code.
    EXPECT_EQ(refused.find("not really a JPEG"), std::string::npos) << refused;
    EXPECT_NE(refused.find("nativeCallback('File1',6,2,"), std::string::npos) << refused;  // SECURITY_ERR
    EXPECT_NE(read.find("nativeCallback('File2',1,\"not really a JPEG\""), std::string::npos) << read;
}

// A bundle with the file plug-in, for runs that look at the data container afterwards.
void writeFileApp(const tsrtest::TempDir& bundle) {
    bundle.write("Info.plist", R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
        <key>CFBundleIdentifier</key><string>org.orvane.files</string></dict></plist>)");
    bundle.write("www/index.html", "<p>files</p>");
    bundle.write("config.xml", R"(<widget id="org.orvane.files"><content src="index.html"/>
        <feature name="File"><param name="ios-package" value="TSRFile"/></feature></widget>)");
}

TEST(HeadlessRunner, LoneSurrogatesFromThePageBecomeReplacementCharacters) {
    tsrtest::TempDir bundle, data;
    writeFileApp(bundle);
    // The direct path (a message whose JSON has a lone surrogate), then a batch that holds one
    // entry with a lone surrogate and one without.
    RunnerOutput run = runRunner("--headless " + bundle.path() + " --data " + data.path(),
                                 R"({"op":"message","body":["W1","File","write",["tsrfile://localhost/persistent/s.txt","a\ud83db",0]]}
{"op":"idle"}
{"op":"pageReturns","value":"[[\"W2\",\"File\",\"write\",[\"tsrfile://localhost/persistent/t.txt\",\"c\\ud800d\",0]],[\"W3\",\"File\",\"write\",[\"tsrfile://localhost/persistent/u.txt\",\"fine\",0]]]"}
{"op":"app","event":"didBecomeActive"}
{"op":"idle"}
{"op":"quit"}
)");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.named("error").empty()) << run.named("error").front();
    // The bytes EF BF BD are U+FFFD in UTF-8 and stand where the lone surrogate was. The literal
    // is split before "b" because the letter is also a hex digit and would otherwise be taken into
    // the \xBD escape.
    EXPECT_EQ(tsrtest::readFile(data.path() + "/Documents/s.txt"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(tsrtest::readFile(data.path() + "/Documents/t.txt"), "c\xEF\xBF\xBD" "d");
    // The entry without a surrogate must come through the same batch unchanged.
    EXPECT_EQ(tsrtest::readFile(data.path() + "/Documents/u.txt"), "fine");
}

TEST(HeadlessRunner, QuitAndEndOfInputLeaveTheAppUnterminatedWillTerminateEndsIt) {
    // The flag says whether the script really ends the app. Quit and the end of input just stop
    // the runner, while the willTerminate event ends the app.
    struct Case {
        std::string script;
        bool terminated;
    } cases[] = {
        {"{\"op\":\"quit\"}\n", false},
        {"{\"op\":\"idle\"}\n", false},  // then the end of input
        {"{\"op\":\"app\",\"event\":\"willTerminate\"}\n{\"op\":\"quit\"}\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // New folders for each case, so that a container cleared in one cannot make the next one
        // pass.
        tsrtest::TempDir bundle, data;
        writeFileApp(bundle);
        // A file left in the container's tmp before the start serves as the marker: ending the app
        // clears it away, and a mere start must not.
        data.write("tmp/left/over.txt", "x");
        RunnerOutput run = runRunner("--headless " + bundle.path() + " --data " + data.path(), c.script);
        EXPECT_EQ(run.status, 0);
        // The file has to survive exactly when the app was not ended. The tmp folder itself stays
        // in all three cases, as the next check shows.
        EXPECT_EQ(std::filesystem::exists(data.path() + "/tmp/left/over.txt"), !c.terminated);
        EXPECT_TRUE(std::filesystem::is_directory(data.path() + "/tmp"));
    }
}

TEST(HeadlessRunner, SmallServicesFollowTheDeviceOps) {
    tsrtest::TempDir bundle, data;
    // No Info.plist is written in this test; the runner is expected to start without one.
    bundle.write("www/index.html", "<p>services</p>");
    bundle.write("config.xml", R"(<widget id="org.orvane.services"><content src="index.html"/>
        <feature name="AppAvailability"><param name="ios-package" value="AppAvailability"/></feature>
        <feature name="Badge"><param name="ios-package" value="APPBadge"/></feature>
        <feature name="Mail"><param name="ios-package" value="APPEmailComposer"/></feature></widget>)");
    RunnerOutput run = runRunner("--headless " + bundle.path() + " --data " + data.path(),
                                 R"({"op":"message","body":["A1","AppAvailability","checkAvailability",["fb://"]]}
{"op":"idle"}
{"op":"installApp","scheme":"fb"}
{"op":"installApp","scheme":"my app"}
{"op":"message","body":["A2","AppAvailability","checkAvailability",["fb://"]]}
{"op":"authorize","service":"notifications","status":"granted"}
{"op":"badgeSetting","enabled":false}
{"op":"message","body":["B1","Badge","check",[]]}
{"op":"idle"}
{"op":"badgeSetting"}
{"op":"canSendMail","value":false}
{"op":"message","body":["M1","Mail","open",[{"subject":"x"}]]}
{"op":"idle"}
{"op":"canSendMail","value":true}
{"op":"message","body":["M2","Mail","open",[{"subject":"y"}]]}
{"op":"idle"}
{"op":"tap","button":"Cancel"}
{"op":"idle"}
{"op":"quit"}
)");
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> answers;
    for (const auto& e : run.named("eval")) {
        const std::string script = e["script"];
        const size_t at = script.find("nativeCallback('");
        // Cuts out the part between the opening quote of the callback id and the closing ", 1)".
        // The 16 is the length of "nativeCallback('", so nativeCallback('A2',1,true,0, 1) becomes
        // A2',1,true,0. Scripts without a callback are passed over.
        if (at != std::string::npos) answers.push_back(script.substr(at + 16, script.find(", 1)", at) - at - 16));
    }
    EXPECT_EQ(answers, (std::vector<std::string>{"A1',9,false,0", "A2',1,true,0", "B1',1,false,0", "M1',1,null,0",
                                                 "M2',1,null,0"}));
    auto shown = run.named("mailComposer");
    // One composer for two open calls: the first was answered at once, since mail could not be
    // sent, and its subject x never appears.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["subject"], "y");
    auto errors = run.named("error");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0]["text"], "installApp: not a URL scheme: \"my app\"");
    EXPECT_EQ(errors[1]["text"], "missing field \"enabled\" in op \"badgeSetting\"");
}

// The camera's ops: a sensor file, the shot taken in the picker, bad lines answered with errors.
TEST(HeadlessRunner, CameraOpsTakeAShotFromTheSensorFile) {
    tsrtest::TempDir data;
    tsrtest::TempDir bundle;
    // Builds a copy of the example in a temporary bundle, so that the camera feature and a picture
    // can be added without touching the source tree.
    for (const char* file : {"Info.plist", "www/index.html", "www/tessaro.js"}) {
        std::ifstream in(std::string(TSR_SOURCE_DIR) + "/examples/hello/" + file, std::ios::binary);
        bundle.write(file, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    std::ifstream configIn(std::string(TSR_SOURCE_DIR) + "/examples/hello/config.xml");
    std::string config(std::istreambuf_iterator<char>(configIn), {});
    // Puts the feature in front of the closing tag by replacing the tag, 9 characters long, with
    // the feature followed by the tag. If the example's config had no such tag, replace would
    // throw and fail the test.
    config.replace(config.find("</widget>"), 9,
                   "<feature name=\"Camera\"><param name=\"ios-package\" value=\"TSRCamera\"/></feature></widget>");
    bundle.write("config.xml", config);
    const auto jpeg = tsrtest::markedJpeg(40, 30, tsrtest::img::OrientationUp);
    bundle.write("sensor.jpg", std::string(jpeg.begin(), jpeg.end()));
    // The first pickMedia comes before a picker is up and must give an error. takePicture followed
    // by idle brings the picker up, and the second pickMedia takes the shot. Latitude 91 lies
    // beyond the limit of 90. There is no quit, so the run stops at the end of input.
    RunnerOutput run = runRunner("--headless " + bundle.path() + " --data " + data.path(),
                                 "{\"op\":\"pickMedia\"}\n"
                                 "{\"op\":\"setCamera\",\"back\":\"" + bundle.path() + "/sensor.jpg\"}\n"
                                 "{\"op\":\"message\",\"body\":[\"Cam1\",\"Camera\",\"takePicture\",[50,0,1]]}\n"
                                 "{\"op\":\"idle\"}\n{\"op\":\"pickMedia\"}\n{\"op\":\"idle\"}\n"
                                 "{\"op\":\"setLocation\",\"latitude\":91,\"longitude\":0}\n");
    EXPECT_EQ(run.status, 0);
    auto pickers = run.named("picker");
    // The early pickMedia must not open a picker of its own, so the one from takePicture stays the
    // sole one.
    ASSERT_EQ(pickers.size(), 1u);
    EXPECT_EQ(pickers[0]["source"], "camera");
    bool answered = false;
    for (const auto& e : run.named("eval"))
        answered |= e.value("script", "").find("nativeCallback('Cam1',1,\"data:image/jpeg;base64,") != std::string::npos;
    EXPECT_TRUE(answered);
    auto errors = run.named("error");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0]["text"].get<std::string>().find("no picker on screen"), std::string::npos);
    EXPECT_NE(errors[1]["text"].get<std::string>().find("out of range"), std::string::npos);
}

TEST(HeadlessRunner, RootsAddedToTheDeviceAreKeptInItsDataFolder) {
    // The second folder takes the place of the user's data directory, because added roots are kept
    // with the device and not in the app's container given by --data.
    tsrtest::TempDir data, xdg;
    const std::string pem = xdg.path() + "/ca.pem";
    tsrtest::writePem(tsrtest::TestPki::shared().ca.certificate.get(), pem);
    xdg.write("junk.pem", "not a certificate");
    const char* previous = getenv("XDG_DATA_HOME");
    // Copied into a string, because the pointer from getenv may stop being valid once setenv
    // changes the variable.
    std::string saved = previous ? previous : "";
    // The runner is a child process and inherits the variable, so it has to be set before the run.
    setenv("XDG_DATA_HOME", xdg.path().c_str(), 1);
    RunnerOutput run = runRunner(exampleArguments(data), "{\"op\":\"addRootCert\",\"path\":\"" + pem +
                                                             "\"}\n{\"op\":\"addRootCert\",\"path\":\"" + xdg.path() +
                                                             "/junk.pem\"}\n{\"op\":\"quit\"}\n");
    // A variable that was unset is removed again and not set to an empty text, so later tests see
    // the environment as it was.
    if (previous) setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.named("rootCertAdded").size(), 1u);
    ASSERT_EQ(run.named("error").size(), 1u);
    EXPECT_NE(run.named("error")[0].value("text", "").find("junk.pem"), std::string::npos);
    // The good certificate was given as PEM and must be kept as a single .der file. The junk file
    // gives an error event and must leave nothing in the folder.
    size_t stored = 0;
    for (const auto& entry : std::filesystem::directory_iterator(xdg.path() + "/tessaro/device/TrustedRoots")) {
        EXPECT_EQ(entry.path().extension(), ".der");
        ++stored;
    }
    EXPECT_EQ(stored, 1u);
}

TEST(HeadlessRunner, NetworkStatusBarKeyboardAndToastOps) {
    tsrtest::TempDir bundle, data;
    bundle.write("Info.plist", R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
        <key>CFBundleIdentifier</key><string>org.orvane.screen</string></dict></plist>)");
    bundle.write("www/index.html", "<p>screen</p>");
    bundle.write("config.xml", R"(<widget id="org.orvane.screen"><content src="index.html"/>
        <feature name="NetworkStatus"><param name="ios-package" value="TSRConnection"/></feature>
        <feature name="StatusBar"><param name="ios-package" value="TSRStatusBar"/><param name="onload" value="true"/></feature>
        <feature name="Keyboard"><param name="ios-package" value="NimbraKeyboard"/><param name="onload" value="true"/></feature>
        <feature name="Toast"><param name="ios-package" value="Toast"/></feature></widget>)");
    // The text starts with a line break, so the runner first reads an empty line; the six errors
    // expected below leave no room for one about it. The ops cover the network, the status bar,
    // the keyboard and a toast in turn, each with inputs that must be turned down.
    RunnerOutput run = runRunner("--headless " + bundle.path() + " --data " + data.path(), R"(
{"op":"message","body":["Net1","NetworkStatus","getConnectionInfo",[]]}
{"op":"network","type":"cellular","radio":"LTE"}
{"op":"network","type":"wifi","connectionRequired":true}
{"op":"network","type":"satellite"}
{"op":"network","type":"wifi","radio":""}
{"op":"message","body":["SB1","StatusBar","_ready",[]]}
{"op":"tapStatusBar"}
{"op":"message","body":["SB2","StatusBar","hide",[]]}
{"op":"tapStatusBar"}
{"op":"keyboard","visible":true,"height":300.5}
{"op":"keyboard","visible":false}
{"op":"keyboard","visible":true,"height":-3}
{"op":"keyboard"}
{"op":"message","body":["T1","Toast","show",[{"message":"Hi","duration":"5000","position":"center"}]]}
{"op":"idle"}
{"op":"tap","toast":true}
{"op":"wait","ms":400}
{"op":"tap","toast":true}
{"op":"quit"}
)");
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> scripts;
    for (const auto& e : run.named("eval")) scripts.push_back(e["script"]);
    // Looks for a piece of text in any of the scripts. It says nothing about order or number, so
    // the checks below are independent of each other.
    auto has = [&](const std::string& part) {
        return std::any_of(scripts.begin(), scripts.end(), [&](const auto& s) { return s.find(part) != std::string::npos; });
    };
    // One request gets three answers on the same callback id, as the network changes: wifi at the
    // start, 4g for LTE, and none for a wifi that still requires a connection.
    EXPECT_TRUE(has("nativeCallback('Net1',1,\"wifi\",1"));
    EXPECT_TRUE(has("nativeCallback('Net1',1,\"4g\",1"));
    EXPECT_TRUE(has("nativeCallback('Net1',1,\"none\",1"));
    // The tap arrives as an event on the waiting callback while the bar is visible. Hiding the bar
    // sends false on that callback, and the second tap, on a hidden bar, ends up as an error
    // below.
    EXPECT_TRUE(has("nativeCallback('SB1',1,{\"type\":\"tap\"},1"));
    EXPECT_TRUE(has("nativeCallback('SB1',1,false,1"));
    EXPECT_TRUE(has("'keyboardHeight': 300.5 }"));
    EXPECT_TRUE(has("native.hidekeyboard"));
    EXPECT_TRUE(has("nativeCallback('T1',1,{\"message\":\"Hi\",\"event\":\"touch\"},0"));

    auto bars = run.named("statusBar");
    ASSERT_FALSE(bars.empty());
    EXPECT_EQ(bars.back()["visible"], false);
    auto toasts = run.named("toast");
    // The toast has a duration of "5000", but the tap dismisses it, so it is reported as hidden
    // within the wait of 400. The second tap then finds none.
    ASSERT_EQ(toasts.size(), 2u);
    EXPECT_EQ(toasts[0]["action"], "shown");
    EXPECT_EQ(toasts[1]["action"], "hidden");

    std::vector<std::string> errors;
    for (const auto& e : run.named("error")) errors.push_back(e["text"]);
    // Six errors in input order: the unknown network type, the empty radio, the tap on the hidden
    // bar, the negative height, the keyboard op without visible and the tap with no toast left.
    ASSERT_EQ(errors.size(), 6u) << Json(errors);
    EXPECT_NE(errors[0].find("\"satellite\""), std::string::npos);
    EXPECT_NE(errors[1].find("radio"), std::string::npos);
    EXPECT_EQ(errors[2], "tapStatusBar: the status bar is hidden");
    EXPECT_NE(errors[3].find("height"), std::string::npos);
    EXPECT_NE(errors[4].find("visible"), std::string::npos);
    EXPECT_NE(errors[5].find("button"), std::string::npos) << "no toast left to tap";
}

// The app sandbox is on in every run, says so after the start-up line, and turns off on request.
TEST(HeadlessRunner, TheAppSandboxIsOnAndSaysWhatItAllowsOrOffOnRequest) {
    auto texts = [](const RunnerOutput& run) {
        std::vector<std::string> out;
        for (const auto& e : run.named("log")) out.push_back(e.value("text", ""));
        return out;
    };
    // Counts lines and not occurrences: a line that holds the text twice still counts as one.
    auto count = [](const std::vector<std::string>& lines, const std::string& part) {
        size_t n = 0;
        for (const auto& line : lines) n += line.find(part) != std::string::npos ? 1 : 0;
        return n;
    };
    tsrtest::TempDir data;
    auto on = texts(runRunner(exampleArguments(data), "{\"op\":\"quit\"}\n"));
    EXPECT_EQ(count(on, "App sandbox: pages reach the app's data container " + data.path() + " (read and write)"), 1u);
    // Which of the two lines appears depends on the kernel the test runs on. The sum must be 1, so
    // one of them is logged and never both.
    EXPECT_EQ(count(on, "App sandbox: worker threads doing file I/O are confined with Landlock") +
                  count(on, "App sandbox: the kernel offers no Landlock"),
              1u);
    EXPECT_EQ(count(on, "App sandbox is off"), 0u);
    auto off = texts(runRunner(exampleArguments(data) + " --no-app-sandbox", "{\"op\":\"quit\"}\n"));
    EXPECT_EQ(count(off, "App sandbox is off (--no-app-sandbox): pages can reach every file the user can"), 1u);
    // The colon and the blank keep this from matching "App sandbox is off", so the check covers
    // just the lines about what an active sandbox allows.
    EXPECT_EQ(count(off, "App sandbox: "), 0u);
}

}  // namespace

#endif

