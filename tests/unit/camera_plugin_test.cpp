// The camera plug-in on the simulated device: options, permissions, the picker answered as the user
// would, the pictures and files it gives back, metadata, location and cleanup.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <filesystem>
#include <fstream>

#include "SimApp.h"
#include "TSRCamera.h"
#include "image_fixture.h"
#include "platform/AppContainer.h"
#include "platform/Authorization.h"
#include "platform/Base64.h"
#include "platform/Camera.h"
#include "platform/Dispatch.h"
#include "platform/ImagePicker.h"
#include "platform/Location.h"
#include "platform/PhotoLibrary.h"
#include "platform/image/ImageMetadata.h"

using namespace tsrtest;
namespace fs = std::filesystem;

namespace {

// Plays both the page and the user against the plug-in. A test launches the app, posts an action
// as the page would, answers the picker or alert on screen, and runs the queues until idle after
// each step. Answers are read back from the scripts the app evaluated, matched by callback id, and
// a status of -1 means that no script for that id was found. Permissions, camera and location
// sources are static state, so they are reset around each fixture test. Files returned by path are
// then opened and their pixels and metadata checked.
struct Answer {
    int status = -1;  // -1: none yet
    Json message;
};

class CameraPluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Authorization::reset();
        platform::Camera::reset();
        platform::LocationManager::resetSource();
    }
    // Work still queued is run before the resets, so it cannot touch the permissions or sources of
    // the next test.
    void TearDown() override {
        platform::runUntilIdle();
        platform::Authorization::reset();
        platform::Camera::reset();
        platform::LocationManager::resetSource();
    }

    // Kept out of SetUp so that a test can choose preferences or change the device profile before
    // the app starts.
    void launch(const std::map<std::string, std::string>& preferences = {}) {
        app.writeConfigWithPreferences(preferences,
                                       "<feature name=\"Camera\"><param name=\"ios-package\" value=\"TSRCamera\"/></feature>");
        app.launch();
    }

    // Sends takePicture (or another action) and runs until the device waits for the user.
    std::string call(const std::string& action, Json arguments) {
        // The counter gives each call its own id, so answers to several calls in one test stay
        // apart.
        const std::string id = "Camera" + std::to_string(++nextId);
        auto failed = app.device().postScriptMessage("tessaro", Json::array({id, "Camera", action, arguments}));
        EXPECT_FALSE(failed) << *failed;
        platform::runUntilIdle();
        return id;
    }

    Answer answerFor(const std::string& id) const {
        // The closing quote and comma belong to the prefix; without them Camera1 would also match
        // the answer to Camera10.
        const std::string prefix = "tessaro.require('tessaro/exec').nativeCallback('" + id + "',";
        Answer answer;
        // The scan does not stop at a match, so the latest answer for the id wins.
        for (const auto& script : app.evaluatedScripts()) {
            if (script.rfind(prefix, 0) != 0) continue;
            std::string rest = script.substr(prefix.size());
            const size_t comma = rest.find(',');
            answer.status = std::stoi(rest.substr(0, comma));
            std::string tail = rest.substr(comma + 1);
            // Two more arguments follow the message, so the cut is made at the second comma from
            // the end. With the tail "a,b",false,false) this leaves "a,b", and commas inside the
            // message do no harm. The two trailing arguments must therefore contain no comma
            // themselves.
            answer.message = Json::parse(tail.substr(0, tail.rfind(',', tail.rfind(',') - 1)));
        }
        return answer;
    }

    std::string addAsset(const std::string& id, const img::ImageBytes& bytes, const std::string& name) {
        const std::string path = files.path() + "/" + name;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the library is asked to add it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        auto added = platform::PhotoLibrary::current()->addMedia(path, id);
        EXPECT_TRUE(added.url) << added.error;
        return added.url.value_or("");
    }

    std::shared_ptr<TSRCamera> plugin() const {
        return std::dynamic_pointer_cast<TSRCamera>(app.viewController()->getCommandInstance("Camera"));
    }

    // Records a failure if the status is not OK, and gives an empty path for a message that is not
    // a file URL. The test carries on, and the checks on the file's contents then fail too.
    static std::string pathOf(const Answer& answer) {
        EXPECT_EQ(answer.status, TSRCommandStatus_OK) << answer.message;
        std::string url = answer.message.is_string() ? answer.message.get<std::string>() : "";
        return url.rfind("file://", 0) == 0 ? platform::Url::parse(url)->path() : "";
    }

    // A file that cannot be opened gives an empty buffer, not an error.
    static img::ImageBytes readAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return img::ImageBytes(std::istreambuf_iterator<char>(in), {});
    }

    // The first luminance quantisation step: 1 at quality 100, 20 at quality 40.
    static int firstQuantStep(const img::ImageBytes& jpeg) {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr errors;
        // The standard error manager ends the process on a fatal error, so the bytes must start
        // with a readable JPEG header.
        cinfo.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
        jpeg_read_header(&cinfo, TRUE);
        // Reading the header is enough to load the tables; no pixels are decoded. The standard
        // table starts with 16, and quality 40 scales it by 125 percent, so (16 * 125 + 50) / 100
        // gives 20. Quality 100 scales it to 0, which is raised to the minimum of 1.
        const int step = cinfo.quant_tbl_ptrs[0] ? cinfo.quant_tbl_ptrs[0]->quantval[0] : -1;
        jpeg_destroy_decompress(&cinfo);
        return step;
    }

    // Declared before the app so that it is there when the app starts and is destroyed after it.
    LogCapture log;
    SimApp app;
    TempDir files;
    int nextId = 0;
};

// takePicture arguments by index: quality, destination, source, width, height, encoding, media,
// editing, correct orientation, save to album, popover options, camera direction.
Json args(int quality, int destination, int source, Json width = nullptr, Json height = nullptr, bool correct = false,
          int encoding = 0, int media = 0, bool save = false, Json popover = nullptr) {
    // Editing and camera direction are fixed at false and 0. The order of this array is the order
    // the plug-in reads, so a value moved here changes its meaning in every test that uses it.
    return Json::array({quality, destination, source, width, height, encoding, media, false, correct, save, popover, 0});
}

TEST(PictureOptions, AbsentOrNullArgumentsTakeTheDefaults) {
    // Covers both ways of leaving a value out: an array with no entries, and twelve explicit
    // nulls.
    for (Json arguments : {Json::array(), Json::array({nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                       nullptr, nullptr, nullptr, nullptr, nullptr})}) {
        auto o = TSRPictureOptions::createFromTakePictureArguments(TSRInvokedUrlCommand(arguments, "c", "Camera", "takePicture"));
        EXPECT_EQ(o->quality, 50);
        EXPECT_EQ(o->destinationType, DestinationFileUri);
        EXPECT_EQ(o->sourceType, SourceCamera);
        EXPECT_EQ(o->targetSize, (platform::Size{0, 0}));
        EXPECT_EQ(o->encodingType, EncodingJpeg);
        EXPECT_EQ(o->mediaType, MediaPicture);
        EXPECT_FALSE(o->allowsEditing || o->correctOrientation || o->saveToPhotoAlbum || o->popoverSupported ||
                     o->usesGeolocation || o->cropToSize);
        EXPECT_TRUE(o->popoverOptions.is_null());
        EXPECT_EQ(o->cameraDirection, CameraBack);
    }
    // A target size needs both sides.
    auto one = TSRPictureOptions::createFromTakePictureArguments(
        TSRInvokedUrlCommand(Json::array({80, 0, 0, 640}), "c", "Camera", "takePicture"));
    // Width 640 without a height is dropped, so the size stays 0 by 0, which is also the default
    // for no target size.
    EXPECT_EQ(one->targetSize, (platform::Size{0, 0}));
    auto both = TSRPictureOptions::createFromTakePictureArguments(
        TSRInvokedUrlCommand(Json::array({80, 0, 0, 640.5, "480"}), "c", "Camera", "takePicture"));
    // The height came as the string "480" and is still read as a number, and the width keeps its
    // fraction.
    EXPECT_EQ(both->targetSize, (platform::Size{640.5, 480}));
}

// SetUp reset the camera and nothing configures one here, so source 1 is unavailable. The error
// must come at once, without a permission alert, and must not leave the operation pending.
TEST_F(CameraPluginTest, WithoutACameraTheAnswerIsNoCameraAvailable) {
    launch();
    auto id = call("takePicture", args(50, 1, 1));
    EXPECT_EQ(answerFor(id).status, TSRCommandStatus_ERROR);
    EXPECT_EQ(answerFor(id).message, "No camera available");
    EXPECT_TRUE(log.contains("Camera.getPicture: source type 1 not available."));
    EXPECT_TRUE(app.eventsNamed("alert").empty());
    EXPECT_FALSE(plugin()->hasPendingOperation());
}

TEST_F(CameraPluginTest, RefusedPermissionsShowTheAlertAndAnswerNoAccess) {
    launch();
    // The picture path names a file that is not created. No shot is taken in this test; the camera
    // only has to be present so that the permission check is reached.
    platform::Camera::configure(true, std::nullopt, files.path() + "/none.jpg");
    struct Case {
        const char* service;
        int source;
        const char* message;
        const char* button;
    } cases[] = {
        {"camera", 1, "Access to the camera has been prohibited; please enable it in the Settings app to continue.", "OK"},
        {"photos", 0, "Access to the camera roll has been prohibited; please enable it in the Settings to continue.", "Settings"},
    };
    for (const auto& c : cases) {
        platform::Authorization::authorize(c.service, platform::AuthorizationStatus::Denied);
        // Drops the events of the pass before, so the alert count below covers this pass alone.
        app.clearEvents();
        auto id = call("takePicture", args(50, 1, c.source));
        auto alerts = app.eventsNamed("alert");
        ASSERT_EQ(alerts.size(), 1u) << c.service;
        EXPECT_EQ(alerts[0]["title"], "Test App");
        EXPECT_EQ(alerts[0]["message"], c.message);
        EXPECT_EQ(alerts[0]["buttons"], Json::array({"OK", "Settings"}));
        EXPECT_EQ(answerFor(id).status, -1);  // waits for the user
        // An empty result means the button was found and tapped. The camera pass taps OK and the
        // photo pass taps Settings, though both alerts offer the same two buttons.
        EXPECT_FALSE(app.device().tapAlertButton(c.button, std::nullopt));
        platform::runUntilIdle();
        // The answer has the same wording for either service and either button, even when it was
        // the photo library that was refused.
        EXPECT_EQ(answerFor(id).message, "has no access to camera");
        EXPECT_EQ(answerFor(id).status, TSRCommandStatus_ERROR);
    }
    auto opened = app.eventsNamed("openExternal");
    ASSERT_EQ(opened.size(), 1u);  // Settings opened the app's settings page
    EXPECT_EQ(opened[0]["url"], "app-settings:");
}

TEST_F(CameraPluginTest, CancellingThePickerAnswersNoImageSelected) {
    launch();
    auto id = call("takePicture", args(50, 1, 0));
    auto pickers = app.eventsNamed("picker");
    ASSERT_EQ(pickers.size(), 1u);
    EXPECT_EQ(pickers[0]["source"], "photoLibrary");
    EXPECT_EQ(pickers[0]["mediaTypes"], Json::array({"public.image"}));
    EXPECT_TRUE(pickers[0]["popover"].is_null());
    // The pending flag is already clear while the picker is still up, so it cannot be used to tell
    // whether the user has answered.
    EXPECT_FALSE(plugin()->hasPendingOperation());
    EXPECT_TRUE(app.device().offerTap({{"button", "Cancel"}}));
    platform::runUntilIdle();
    EXPECT_EQ(answerFor(id).message, "No Image Selected");
    EXPECT_FALSE(platform::ImagePickerController::onScreen());

    // The camera: permission withdrawn while the picker was up.
    platform::Camera::configure(true, std::nullopt, files.path() + "/none.jpg");
    auto cameraId = call("takePicture", args(50, 1, 1));
    // Access is taken away after the picker opened. Cancelling must then report the missing access
    // instead of an empty selection, so the permission has to be looked at again when the picker
    // closes.
    platform::Authorization::authorize("camera", platform::AuthorizationStatus::Denied);
    EXPECT_TRUE(app.device().offerTap({{"button", "Cancel"}}));
    platform::runUntilIdle();
    EXPECT_EQ(answerFor(cameraId).message, "has no access to camera");
}

TEST_F(CameraPluginTest, LibraryJpegComesBackAtFullQualityUnlessResized) {
    launch();
    addAsset("A1", markedJpeg(200, 150, img::OrientationUp, 0.6), "a.jpg");
    auto id = call("takePicture", args(40, 1, 0));
    ASSERT_FALSE(platform::ImagePickerController::onScreen()->pick("A1"));
    platform::runUntilIdle();
    const std::string full = pathOf(answerFor(id));
    EXPECT_EQ(fs::path(full).parent_path(), fs::path(platform::AppContainer::tmpPath()).lexically_normal());
    EXPECT_EQ(fs::path(full).filename().string().rfind("tsr_photo_", 0), 0u);
    EXPECT_EQ(fs::path(full).extension(), ".jpg");
    // A first step of 1 means quality 100, although 40 was asked for: the requested quality is not
    // applied to a library picture that needs no change.
    EXPECT_EQ(firstQuantStep(readAll(full)), 1);

    auto resizedId = call("takePicture", args(40, 1, 0, 100, 100));
    ASSERT_FALSE(platform::ImagePickerController::onScreen()->pick("A1"));
    platform::runUntilIdle();
    const auto resized = readAll(pathOf(answerFor(resizedId)));
    // Resizing makes the requested quality count, and 40 gives a first step of 20.
    EXPECT_EQ(firstQuantStep(resized), 20);
    auto picture = img::Picture::decode(shared(resized));
    ASSERT_TRUE(picture);
    // The picture is fitted inside the target with its shape kept. For 200 by 150 the smaller
    // factor of 100/200 and 100/150 is 0.5, which gives 100 by 75.
    EXPECT_EQ(picture->size(), (platform::Size{100, 75}));
}

TEST_F(CameraPluginTest, OrientationIsCorrectedAndLibraryMetadataMergedIntoTheFile) {
    launch();
    Json exif = {{img::kTIFFDictionary, {{"Make", "Orvane"}, {"Model", "Phone 9"}}},
                 {img::kExifDictionary, {{"DateTimeOriginal", "2026:01:02 03:04:05"}}},
                 {img::kGPSDictionary, {{"LatitudeRef", "N"}, {"Latitude", 48.2}}}};
    // The tags are put into the source file itself, so whatever is found in the result must have
    // been carried over from the library asset.
    auto tagged = img::mergeImageMetadata(markedJpeg(400, 300, img::OrientationRight), exif);
    ASSERT_TRUE(tagged);
    addAsset("R6", *tagged, "sideways.jpg");
    auto id = call("takePicture", args(90, 1, 0, nullptr, nullptr, true));
    ASSERT_FALSE(platform::ImagePickerController::onScreen()->pick("R6"));
    platform::runUntilIdle();
    EXPECT_TRUE(log.contains("Metadata of selected image"));
    const auto bytes = readAll(pathOf(answerFor(id)));
    auto picture = img::Picture::decode(shared(bytes));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->orientation(), img::OrientationUp);
    // The stored pixels are 400 wide and 300 high and lie on their side, so turning them upright
    // swaps the two.
    EXPECT_EQ(picture->size(), (platform::Size{300, 400}));
    auto pixels = picture->rawBitmap();
    ASSERT_TRUE(pixels);
    // Looks at the raw pixels, not at the tag, to show that the picture itself was turned and not
    // just relabelled.
    EXPECT_EQ(markerCorner(pixels.get()), "topRight");
    auto properties = img::readImageProperties(bytes);
    ASSERT_TRUE(properties);
    EXPECT_EQ((*properties)[img::kTIFFDictionary]["Model"], "Phone 9");
    EXPECT_EQ((*properties)[img::kExifDictionary]["DateTimeOriginal"], "2026:01:02 03:04:05");
    // EXIF stores coordinates as fractions, so the value read back is compared within a tolerance.
    EXPECT_NEAR((*properties)[img::kGPSDictionary]["Latitude"].get<double>(), 48.2, 1e-4);
    // The tag may be absent or 1. If the old value were merged back in, viewers would turn the
    // upright pixels a second time. The contains test comes first so that the lookup is not made
    // for a missing key.
    EXPECT_FALSE(properties->contains("Orientation") && (*properties)["Orientation"] != 1);
}

TEST_F(CameraPluginTest, DataUrlPngAndUnreadablePictures) {
    launch();
    addAsset("P", markedJpeg(64, 48, img::OrientationUp), "p.jpg");
    // Destination 0 asks for a data URL and encoding 1 for PNG, so a JPEG asset has to be
    // converted.
    auto id = call("takePicture", args(50, 0, 0, nullptr, nullptr, false, 1));
    ASSERT_FALSE(platform::ImagePickerController::onScreen()->pick("P"));
    platform::runUntilIdle();
    const std::string url = answerFor(id).message.get<std::string>();
    const std::string prefix = "data:image/png;base64,";
    // Must hold before the prefix is cut off below, or the decoder would be given the wrong part
    // of the text.
    ASSERT_EQ(url.rfind(prefix, 0), 0u);
    auto png = platform::base64DecodeStrict(url.substr(prefix.size()));
    ASSERT_TRUE(png);
    auto picture = img::Picture::decode(shared(*png));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size(), (platform::Size{64, 48}));

    // A damaged library picture: an error answer, and no half-written file.
    auto good = markedJpeg(64, 48, img::OrientationUp);
    // Only the first 300 bytes are kept, so the asset can be added and picked but not decoded.
    addAsset("BAD", img::ImageBytes(good.begin(), good.begin() + 300), "bad.jpg");
    auto badId = call("takePicture", args(50, 1, 0));
    ASSERT_FALSE(platform::ImagePickerController::onScreen()->pick("BAD"));
    platform::runUntilIdle();
    EXPECT_EQ(answerFor(badId).status, TSRCommandStatus_ERROR);
    // The first picture was answered as a data URL and leaves no file either, so not a single
    // tsr_photo_ name is expected in the folder.
    for (const auto& entry : fs::directory_iterator(platform::AppContainer::tmpPath()))
        EXPECT_EQ(entry.path().filename().string().rfind("tsr_photo_", 0), std::string::npos) << entry.path();
}

TEST_F(CameraPluginTest, AFileThatCannotBeWrittenAnswersAnIOError) {
    launch();
    addAsset("P", markedJpeg(32, 32, img::OrientationUp), "p.jpg");
    const std::string tmp = platform::AppContainer::tmpPath();
    // Puts a plain file where the temporary folder should be, so creating a picture inside it
    // fails whatever rights the test runs with.
    fs::remove_all(tmp);
    std::ofstream(tmp) << "not a folder";
    auto id = call("takePicture", args(50, 1, 0));
    ASSERT_FALSE(platform::ImagePickerController::onScreen()->pick("P"));
    platform::runUntilIdle();
    EXPECT_EQ(answerFor(id).status, TSRCommandStatus_IO_EXCEPTION);
    // The text comes with the failure and may differ between systems, so it is only required not
    // to be empty.
    EXPECT_FALSE(answerFor(id).message.get<std::string>().empty());
    // The plain file has to go first, because a folder cannot be created over it. Later users of
    // the temporary path need the folder back.
    fs::remove(tmp);
    fs::create_directories(tmp);
}

TEST_F(CameraPluginTest, CameraShotWaitsForThePositionAndCarriesTheGpsDictionary) {
    launch({{"CameraUsesGeolocation", "true"}});
    const std::string sensor = files.path() + "/sensor.jpg";
    // The capture date is in 2026 and the position below falls in 2025, so a mix-up of the two
    // dates would show.
    auto shot = img::mergeImageMetadata(markedJpeg(80, 60, img::OrientationRight),
                                        {{img::kExifDictionary, {{"DateTimeOriginal", "2026:12:14 08:00:00"}}}});
    std::ofstream(sensor, std::ios::binary).write(reinterpret_cast<const char*>(shot->data()),
                                                  static_cast<std::streamsize>(shot->size()));
    platform::Camera::configure(true, std::nullopt, sensor);
    auto id = call("takePicture", args(80, 1, 1, nullptr, nullptr, true, 0, 0, true));
    auto pickers = app.eventsNamed("picker");
    ASSERT_EQ(pickers.size(), 1u);
    EXPECT_EQ(pickers[0]["source"], "camera");
    // The camera has no asset to name, so no id is passed and the configured sensor file serves as
    // the shot.
    ASSERT_FALSE(platform::ImagePickerController::onScreen()->pick(std::nullopt));
    platform::runUntilIdle();
    EXPECT_EQ(answerFor(id).status, -1);  // waiting for the position
    EXPECT_EQ(app.eventsNamed("mediaSaved").size(), 1u);  // saved before the wait
    EXPECT_TRUE(plugin()->locationManager());

    // Latitude, longitude, altitude and Unix time. GPS tags hold no signs, so -33.8568 becomes
    // 33.8568 with S, and -2.5 becomes 2.5 with reference 1, below sea level.
    platform::LocationManager::setSourcePosition({-33.8568, 151.2153, -2.5, 1765700000.25});
    platform::runUntilIdle();
    const auto bytes = readAll(pathOf(answerFor(id)));
    auto properties = img::readImageProperties(bytes);
    ASSERT_TRUE(properties);
    const Json& gps = (*properties)[img::kGPSDictionary];
    EXPECT_EQ(gps["LatitudeRef"], "S");
    EXPECT_NEAR(gps["Latitude"].get<double>(), 33.8568, 1e-4);
    EXPECT_EQ(gps["LongitudeRef"], "E");
    EXPECT_NEAR(gps["Longitude"].get<double>(), 151.2153, 1e-4);
    EXPECT_EQ(gps["AltitudeRef"], 1);
    EXPECT_NEAR(gps["Altitude"].get<double>(), 2.5, 1e-3);
    // 1765700000 leaves 29600 seconds after whole days, which is 8 h, 13 min and 20 s in UTC; the
    // quarter second is kept as .250000.
    EXPECT_EQ(gps["TimeStamp"], "08:13:20.250000");
    EXPECT_EQ(gps["DateStamp"], "2025:12:14");
    // Adding the position must not displace the data the camera wrote itself.
    EXPECT_EQ((*properties)[img::kExifDictionary]["DateTimeOriginal"], "2026:12:14 08:00:00");
    // Once the answer is sent, both the pending flag and the picker have to be released, or the
    // next call would meet leftovers of this one.
    EXPECT_FALSE(plugin()->hasPendingOperation());
    EXPECT_FALSE(plugin()->pickerController());

    // A location failure sends the picture without GPS data.
    auto second = call("takePicture", args(80, 1, 1));
    // The failure replaces the position set earlier, so the second shot must not pick up the old
    // coordinates. pathOf still demands an OK status: a missing position is not an error for the
    // page.
    platform::LocationManager::setSourceFailure("no fix");
    ASSERT_FALSE(platform::ImagePickerController::onScreen()->pick(std::nullopt));
    platform::runUntilIdle();
    auto plain = img::readImageProperties(readAll(pathOf(answerFor(second))));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->contains(img::kGPSDictionary));
}

TEST_F(CameraPluginTest, TabletShowsThePickerInAPopover) {
    platform::DeviceProfile tablet;
    tablet.screen = {820, 1180};
    tablet.statusBarHeight = 24;
    tablet.safeArea = {24, 0, 20, 0};
    tablet.model = "iPad";
    // Set before launch so that the app starts up with the tablet's screen and model.
    app.device().setProfile(tablet);
    launch();
    auto id = call("takePicture", args(50, 1, 0, nullptr, nullptr, false, 0, 2, false, Json{{"x", 10}, {"arrowDir", 3}}));
    auto pickers = app.eventsNamed("picker");
    ASSERT_EQ(pickers.size(), 1u);
    EXPECT_EQ(pickers[0]["mediaTypes"], Json::array({"public.image", "public.movie"}));
    // Only x and arrowDir were sent, so y, width and height show the defaults. The direction 3 is
    // not taken over and comes out as 15, while the 2 sent in the next call is kept.
    EXPECT_EQ(pickers[0]["popover"], (Json{{"x", 10}, {"y", 32}, {"width", 320}, {"height", 480}, {"arrowDir", 15}}));
    call("repositionPopover", Json::array({Json{{"x", 50}, {"y", 60}, {"arrowDir", 2}}}));
    pickers = app.eventsNamed("picker");
    // Repositioning shows up as another picker event. The list was not cleared, so the first one
    // is still counted and the new one is at index 1.
    ASSERT_EQ(pickers.size(), 2u);
    EXPECT_EQ(pickers[1]["popover"], (Json{{"x", 50}, {"y", 60}, {"width", 320}, {"height", 480}, {"arrowDir", 2}}));
    EXPECT_TRUE(app.device().offerTap({{"button", "Outside"}}));
    platform::runUntilIdle();
    // Tapping outside the popover gives this lower-case text, not the "No Image Selected" of the
    // Cancel button; the comparison is exact.
    EXPECT_EQ(answerFor(id).message, "no image selected");
    EXPECT_FALSE(plugin()->hasPendingOperation());
}

TEST_F(CameraPluginTest, VideosAreCopiedAndCleanupRemovesOnlyItsFiles) {
    launch();
    const std::string movie = files.path() + "/clip.mov";
    // The content is no movie at all, which is enough because the video is copied without being
    // decoded.
    std::ofstream(movie) << "not really a movie";
    ASSERT_TRUE(platform::PhotoLibrary::current()->addMedia(movie, std::string("V1")).url);
    auto id = call("takePicture", args(50, 1, 0, nullptr, nullptr, false, 0, 1));
    ASSERT_FALSE(platform::ImagePickerController::onScreen()->pick("V1"));
    platform::runUntilIdle();
    const std::string copy = pathOf(answerFor(id));
    EXPECT_EQ(fs::path(copy).filename().string().rfind("tsr_photo_", 0), 0u);
    // The copy gets an upper-case .MOV although the source ends in .mov.
    EXPECT_EQ(fs::path(copy).extension(), ".MOV");

    const std::string tmp = platform::AppContainer::tmpPath();
    std::ofstream(tmp + "/keep.txt") << "x";
    // The folder is not empty, so cleanup has to remove it with all its contents.
    fs::create_directories(tmp + "/tsr_photo_folder/inner");
    // This file did not come from the plug-in. It goes all the same, because cleanup chooses by
    // the tsr_photo_ prefix, and keep.txt stays for lack of it.
    std::ofstream(tmp + "/tsr_photo_1.jpg") << "x";
    auto cleanId = call("cleanup", Json::array());
    EXPECT_EQ(answerFor(cleanId).status, TSRCommandStatus_OK);
    EXPECT_TRUE(answerFor(cleanId).message.is_null());
    EXPECT_TRUE(fs::exists(tmp + "/keep.txt"));
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_FALSE(fs::exists(tmp + "/tsr_photo_folder"));
    EXPECT_FALSE(fs::exists(tmp + "/tsr_photo_1.jpg"));
    // Nothing left: still OK.
    EXPECT_EQ(answerFor(call("cleanup", Json::array())).status, TSRCommandStatus_OK);
}

}  // namespace
