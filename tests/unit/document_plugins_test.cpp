// The file opener and the file picker on the simulated device: the paths and types they take,
// the preview and open-in events, the user's answers, and their errors.
#include <gtest/gtest.h>

#include "FileOpener2.h"
#include "FilePicker.h"
#include "file_fixture.h"
#include "platform/Device.h"
#include "platform/DocumentPicker.h"
#include "platform/DocumentTypes.h"
#include "platform/sim/SimDevice.h"

namespace tsrtest {
namespace {

// The fixture runs both plug-ins in a real view controller over temporary directories. What the
// user would see arrives in events, and what the page would get arrives in engine->scripts.
class DocumentPluginsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The bundle and container root are process-wide, so both are read before they are
        // replaced and TearDown can put them back.
        previousRoot = platform::AppContainer::root();
        previousBundle = platform::Bundle::mainBundle();
        device = std::make_shared<platform::SimDevice>();
        platform::Device::setCurrent(device);
        // The sink captures this, while the device is shared with the platform's current-device
        // slot. TearDown therefore clears the sink before the fixture is destroyed.
        device->setEventSink([this](const Json& e) { events.push_back(e); });
        // The feature names here are the service names that start() passes to the command queue.
        bundleDir.write("config.xml",
                        "<?xml version='1.0' encoding='utf-8'?>\n<widget id=\"org.example.docs\">\n"
                        "  <feature name=\"FileOpener2\"><param name=\"ios-package\" value=\"FileOpener2\"/></feature>\n"
                        "  <feature name=\"FilePicker\"><param name=\"ios-package\" value=\"FilePicker\"/></feature>\n"
                        "</widget>\n");
        // The picker test relies on this identifier: imported copies land in a folder called
        // org.example.docs-Inbox.
        bundleDir.write("Info.plist",
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                        "<key>CFBundleIdentifier</key><string>org.example.docs</string></dict></plist>\n");
        platform::Bundle::setMainBundle(platform::Bundle::bundleWithPath(bundleDir.path()));
        // The root has to be set before documentsPath() is read below, or the test files would be
        // written into another container.
        platform::AppContainer::setRoot(containerDir.path());
        TSRConfigParser parser;
        // If this fails, SetUp returns with vc still null, which is why TearDown tests vc before
        // using it.
        ASSERT_TRUE(parser.parseFile(bundleDir.path() + "/config.xml"));
        vc = TSRViewController::create();
        engine = std::make_shared<RecordingEngine>();
        vc->setWebViewEngine(engine);
        vc->applyConfiguration(parser);
        files = platform::AppContainer::documentsPath();
        // Each name exercises one rule: report.final.pdf has two dots, so the type must come from
        // the last one; the blank in the second needs URL encoding; zzqq is an extension with no
        // specific type.
        writeFile(files + "/report.final.pdf", "%PDF-1.4\n");
        writeFile(files + "/with blank.txt", "text");
        writeFile(files + "/blob.zzqq", "?");
    }
    // Work still queued by the view controller is drained while the sink and the temporary bundle
    // are in place. Only then is the process-wide state restored.
    void TearDown() override {
        if (vc) vc->tearDown();
        platform::runUntilIdle();
        device->setEventSink(nullptr);
        platform::Bundle::setMainBundle(previousBundle);
        platform::AppContainer::setRoot(previousRoot);
    }

    // One counter serves both services, so no id repeats within a test. Draining the queue doesn't
    // answer a dialog, so a pick can still be pending when this returns.
    std::string start(const std::string& service, const std::string& action, Json arguments) {
        const std::string id = service + std::to_string(++nextId);
        vc->commandQueue()->execute(TSRInvokedUrlCommand(std::move(arguments), id, service, action));
        platform::runUntilIdle();
        return id;
    }
    // Returns the last answer for the id, since later matches overwrite earlier ones, or status -1
    // if there was none. The closing quote in the prefix keeps FilePicker1 from matching
    // FilePicker12.
    Answer answerFor(const std::string& id) const {
        const std::string prefix = "tessaro.require('tessaro/exec').nativeCallback('" + id + "',";
        Answer answer;
        for (const auto& script : engine->scripts) {
            if (script.rfind(prefix, 0) != 0) continue;
            std::string rest = script.substr(prefix.size());
            // The first comma ends the status, because a number holds none, while the message may
            // contain more. For 5,"x",0, 1) the status is 5, the last six characters are the keep
            // flag and the closing argument, and "x" is left to parse.
            size_t comma = rest.find(',');
            answer.status = std::stoi(rest.substr(0, comma));
            std::string tail = rest.substr(comma + 1);
            answer.keep = tail.compare(tail.size() - 6, 6, ",1, 1)") == 0;
            answer.message = Json::parse(tail.substr(0, tail.size() - 6));
        }
        return answer;
    }
    std::vector<Json> eventsNamed(const std::string& name) const {
        std::vector<Json> out;
        for (const auto& e : events)
            if (e["event"] == name) out.push_back(e);
        return out;
    }

    LogCapture log;
    // Members are destroyed in reverse order, so the fixture lets go of its view controller and
    // device before these directories are removed.
    TempDir bundleDir;
    TempDir containerDir;
    std::string files;
    std::shared_ptr<platform::SimDevice> device;
    std::vector<Json> events;
    std::shared_ptr<TSRViewController> vc;
    std::shared_ptr<RecordingEngine> engine;
    int nextId = 0;
    std::string previousRoot;
    std::shared_ptr<platform::Bundle> previousBundle;
};

TEST_F(DocumentPluginsTest, TypeIdentifiersAndMimeTypes) {
    EXPECT_EQ(platform::typeIdentifierForMimeType("application/pdf"), "com.adobe.pdf");
    EXPECT_EQ(platform::typeIdentifierForExtension("pdf"), "com.adobe.pdf");
    EXPECT_EQ(platform::typeIdentifierForExtension("png"), "public.png");
    // An unknown extension falls back to the generic public.data, while an unknown type identifier
    // below has no MIME type at all.
    EXPECT_EQ(platform::typeIdentifierForExtension("zzqq"), "public.data");
    EXPECT_EQ(platform::mimeTypeForTypeIdentifier("public.image"), "image/*");
    EXPECT_EQ(platform::mimeTypeForTypeIdentifier("no.such.thing"), std::nullopt);
    // Conformance follows the type's ancestors: a PNG is an image and a PDF is data, but a PNG is
    // not a PDF.
    EXPECT_TRUE(platform::mimeTypeConformsTo("image/png", "public.image"));
    EXPECT_TRUE(platform::mimeTypeConformsTo("application/pdf", "public.data"));
    EXPECT_FALSE(platform::mimeTypeConformsTo("image/png", "com.adobe.pdf"));
}

TEST_F(DocumentPluginsTest, OpenFindsTheFileInEveryPathForm) {
    struct Case {
        Json arguments;
        std::string path;
        std::string type;
        const char* logLine;
    };
    // The cases are a plain path, a file URL with a raw blank, and a percent-encoded URL whose
    // third argument is true. The log line shows which way the URL was built, and the expected
    // path is always the decoded one.
    const std::vector<Case> cases = {
        {Json::array({files + "/report.final.pdf", ""}), files + "/report.final.pdf", "com.adobe.pdf",
         "Path parameter not encoded. Building file URL encoding it..."},
        {Json::array({"file://" + files + "/with blank.txt", "text/plain"}), files + "/with blank.txt",
         "public.plain-text", "Path parameter not encoded. Building file URL encoding it..."},
        {Json::array({"file://" + files + "/with%20blank.txt", "text/plain", true}), files + "/with blank.txt",
         "public.plain-text", "Path parameter already encoded. Building file URL without encoding it..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.dump());
        // Events and log lines pile up over the whole test, so they are cleared to let each case
        // count only its own. Answers need no clearing because each id is new.
        events.clear();
        log.clear();
        Answer a = answerFor(start("FileOpener2", "open", c.arguments));
        EXPECT_EQ(a.status, TSRCommandStatus_OK);
        EXPECT_EQ(a.message, "");
        EXPECT_TRUE(log.hasLine(c.logLine));
        auto shown = eventsNamed("documentPreview");
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0], (Json{{"event", "documentPreview"}, {"path", c.path}, {"type", c.type}}));
        // The answer was already read above, so it doesn't wait for the preview to close. Tapping
        // Done dismisses the preview before the next case opens another.
        EXPECT_TRUE(device->offerTap({{"button", "Done"}}));
    }
}

TEST_F(DocumentPluginsTest, OpenInMenuListsAppsAndLaunchesTheChosenOne) {
    // A third argument of false brings up the open-in menu instead of the preview. The OK answer
    // comes once the menu is up, before an app is chosen.
    Answer a = answerFor(start("FileOpener2", "open", Json::array({files + "/report.final.pdf", "", false})));
    ASSERT_EQ(a.status, TSRCommandStatus_OK);
    auto menu = eventsNamed("openIn");
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0]["path"], files + "/report.final.pdf");
    EXPECT_EQ(menu[0]["type"], "com.adobe.pdf");
    EXPECT_EQ(menu[0]["apps"], Json::array({"Files"}));
    EXPECT_TRUE(device->offerTap({{"button", "Files"}}));
    auto opened = eventsNamed("openedIn");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0]["app"], "Files");
    EXPECT_FALSE(device->offerTap({{"button", "Files"}}));  // the menu went away
}

TEST_F(DocumentPluginsTest, OpenErrors) {
    Answer missing = answerFor(start("FileOpener2", "open", Json::array({files + "/none.pdf", ""})));
    EXPECT_EQ(missing.status, TSRCommandStatus_ERROR);
    EXPECT_EQ(missing.message, (Json{{"status", "9"}, {"message", "File does not exist"}}));
    // This file exists, so the path check passes. It is refused because its extension gives only
    // public.data, which the opener doesn't handle.
    Answer unknown = answerFor(start("FileOpener2", "open", Json::array({files + "/blob.zzqq", ""})));
    EXPECT_EQ(unknown.status, TSRCommandStatus_ERROR);
    EXPECT_EQ(unknown.message, (Json{{"status", "9"}, {"message", "Could not handle UTI"}}));
    // A null path gets the same error as a path to a missing file.
    Answer nothing = answerFor(start("FileOpener2", "open", Json::array({nullptr, nullptr})));
    EXPECT_EQ(nothing.message["message"], "File does not exist");
    EXPECT_TRUE(eventsNamed("documentPreview").empty());
}

TEST_F(DocumentPluginsTest, PickerAnswersTheImportedCopyOrCanceled) {
    // A null type means any file, so the picker is offered public.data.
    std::string id = start("FilePicker", "pickFile", Json::array({nullptr}));
    auto shown = eventsNamed("documentPicker");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["types"], Json::array({"public.data"}));
    EXPECT_EQ(shown[0]["mode"], "import");
    // The picker is still open, so no answer may have been sent yet.
    EXPECT_EQ(answerFor(id).status, -1);
    auto picker = platform::DocumentPickerController::onScreen();
    ASSERT_TRUE(picker);
    // pick() returns an error text on refusal and nullopt when the file was taken.
    ASSERT_EQ(picker->pick(files + "/report.final.pdf"), std::nullopt);
    platform::runUntilIdle();
    Answer picked = answerFor(id);
    ASSERT_EQ(picked.status, TSRCommandStatus_OK);
    std::string copy = picked.message.get<std::string>();
    EXPECT_EQ(copy, platform::AppContainer::tmpPath() + "/org.example.docs-Inbox/report.final.pdf");
    EXPECT_EQ(readFile(copy), "%PDF-1.4\n");
    EXPECT_FALSE(picked.keep);

    // Only the types asked for are offered; a cancel answers "canceled".
    std::string second = start("FilePicker", "pickFile", Json::array({"com.adobe.pdf", nullptr}));
    picker = platform::DocumentPickerController::onScreen();
    ASSERT_TRUE(picker);
    // A text file is refused when only PDFs were asked for. The refusal leaves the picker open, so
    // the next pick on the same object succeeds.
    EXPECT_NE(picker->pick(files + "/with blank.txt"), std::nullopt);
    ASSERT_EQ(picker->pick(files + "/report.final.pdf"), std::nullopt);
    // The inbox already holds report.final.pdf, so the new copy gets -1 before its last extension.
    EXPECT_EQ(readFile(platform::AppContainer::tmpPath() + "/org.example.docs-Inbox/report.final-1.pdf"),
              "%PDF-1.4\n");
    // Types may also be given as an array, not just as one string or null.
    std::string third = start("FilePicker", "pickFile", Json::array({Json::array({"public.image"})}));
    EXPECT_TRUE(device->offerTap({{"button", "Cancel"}}));
    platform::runUntilIdle();
    Answer canceled = answerFor(third);
    EXPECT_EQ(canceled.status, TSRCommandStatus_ERROR);
    EXPECT_EQ(canceled.message, "canceled");
}

TEST_F(DocumentPluginsTest, PickerRefusalsAndAvailability) {
    Answer available = answerFor(start("FilePicker", "isAvailable", Json::array()));
    EXPECT_EQ(available.status, TSRCommandStatus_OK);
    EXPECT_EQ(available.message, true);
    // A number is neither a type, a list nor null, so the call fails before any picker is shown.
    Answer refused = answerFor(start("FilePicker", "pickFile", Json::array({3})));
    EXPECT_EQ(refused.status, TSRCommandStatus_ERROR);
    EXPECT_EQ(refused.message, "not supported");
    EXPECT_TRUE(eventsNamed("documentPicker").empty());
}

TEST_F(DocumentPluginsTest, ThePositionCountsOnTabletsOnly) {
    const Json position = {{"x", 10.7}, {"y", 20}, {"width", 30}, {"height", 40}};
    start("FilePicker", "pickFile", Json::array({nullptr, position}));
    auto picker = std::dynamic_pointer_cast<FilePicker>(vc->getCommandInstance("FilePicker"));
    // On the default device model the position is ignored and the stored width stays 0.
    EXPECT_EQ(picker->position().width, 0);
    auto profile = device->profile();
    profile.model = "iPad";
    // The model is looked up on each pickFile, so changing the profile after start-up affects the
    // next call on the same plug-in instance.
    device->setProfile(profile);
    start("FilePicker", "pickFile", Json::array({nullptr, position}));
    // Fractions are cut off, not rounded: 10.7 becomes 10.
    EXPECT_EQ(picker->position().x, 10);
    EXPECT_EQ(picker->position().height, 40);
}

}  // namespace
}  // namespace tsrtest
