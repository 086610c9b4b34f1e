/*
 * Lets the user take or choose a picture or video and sends the page a data URI, a file URL or an
 * error. A request checks the source and the permission in the background, then shows the picker
 * on the main queue; the picker's callbacks lead to finishPicking, which builds the result. The
 * current picker is held in pickerController_, and data_ and metadata_ hold an encoded picture and
 * the properties to merge into it. A camera picture that needs a position is parked there while
 * locationManager_ is set, and the location callbacks send it. Files are written under one name
 * prefix, by which cleanup finds them.
 */
#include "TSRCamera.h"

#include <glib.h>

#include <cmath>
#include <ctime>
#include <filesystem>

#include "TSRCommandDelegate.h"
#include "TSRPluginClassRegistry.h"
#include "TSRViewController.h"
#include "platform/Alert.h"
#include "platform/AppContainer.h"
#include "platform/Authorization.h"
#include "platform/Base64.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/GLibPtr.h"
#include "platform/Log.h"
#include "platform/PhotoLibrary.h"
#include "platform/SavedPhotosAlbum.h"
#include "platform/Strings.h"
#include "platform/image/CropScaleOrientation.h"
#include "platform/image/ImageEncoder.h"
#include "platform/image/ImageMetadata.h"

TSR_REGISTER_PLUGIN(TSRCamera)

namespace img = platform::image;
using platform::GCharPtr;
using platform::GErrorPtr;
using platform::takeString;

namespace {

// The page gets this same text from the permission alert and from a cancelled camera picker whose
// access is not granted.
constexpr const char* kNoAccess = "has no access to camera";
// Shared by tempFilePath, which names files with it, and cleanup, which deletes by it; changing
// one use alone would leave files behind.
constexpr const char* kTempPrefix = "tsr_photo_";

// Texts of dialogs come from the application's localization table.
std::string localized(const std::string& key) {
    // Without a main bundle the key itself is shown, which works because the keys are the English
    // texts.
    auto bundle = platform::Bundle::mainBundle();
    return bundle ? platform::localizedString(bundle->bundlePath(), key) : key;
}

std::shared_ptr<const img::ImageBytes> readBytes(const std::string& path) {
    gchar* contents = nullptr;
    gsize length = 0;
    // On failure GLib allocates no buffer, so there is nothing to release before returning null.
    // On success the owner below frees the buffer after it has been copied into the shared bytes.
    if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return nullptr;
    GCharPtr owned(contents);
    return std::make_shared<const img::ImageBytes>(contents, contents + length);
}

// A float of the GPS dictionary: single precision, as the position's numbers are stored.
Json single(double value) { return static_cast<double>(static_cast<float>(value)); }

std::string utcText(double timestamp, bool date) {
    // Rounding down rather than towards zero keeps the fraction non-negative for times before
    // 1970: -0.25 gives second -1 and fraction 0.75, printed as 23:59:59.750000.
    const double whole = std::floor(timestamp);
    const std::time_t seconds = static_cast<std::time_t>(whole);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    if (date) {
        std::strftime(text, sizeof text, "%Y:%m:%d", &utc);
    } else {
        long micros = std::lround((timestamp - whole) * 1e6);
        // Rounding can reach a full second: a fraction of 0.9999999 becomes 1000000 microseconds,
        // which would print seven digits. The cap keeps six digits without carrying into the
        // seconds.
        if (micros > 999999) micros = 999999;
        std::snprintf(text, sizeof text, "%02d:%02d:%02d.%06ld", utc.tm_hour, utc.tm_min, utc.tm_sec, micros);
    }
    return text;
}

// The system version's leading number ("17.0" → 17).
double systemVersion() {
    // Without a device the version counts as 0, so the checks for 8.0 and 13.0 both fail. Parsing
    // stops at the second dot, so "13.4.1" gives 13.4.
    if (!platform::Device::hasCurrent()) return 0;
    return std::strtod(platform::Device::current().profile().systemVersion.c_str(), nullptr);
}

}  // namespace

TSRCamera::TSRCamera() {
    registerAction("takePicture", &TSRCamera::takePicture);
    registerAction("cleanup", &TSRCamera::cleanup);
    registerAction("repositionPopover", &TSRCamera::repositionPopover);
}

std::shared_ptr<TSRCamera> TSRCamera::self() { return std::static_pointer_cast<TSRCamera>(shared_from_this()); }

// ---- operations ----

bool TSRCamera::popoverSupported() const {
    // Tests the start of the model name, so "iPad13,4" qualifies and a name with "iPad" further on
    // does not.
    return platform::Device::hasCurrent() && platform::Device::current().profile().model.rfind("iPad", 0) == 0;
}

bool TSRCamera::usesGeolocation() const {
    auto delegate = commandDelegate();
    auto settings = delegate ? delegate->settings() : nullptr;
    if (!settings) return false;
    Json value = settings->tessaroSettingForKey("cameraUsesGeolocation");
    // A missing setting arrives as null and means off; other values are read by the shared boolean
    // conversion.
    return !value.is_null() && tsrBoolValue(value);
}

platform::Url TSRCamera::urlTransformer(const platform::Url& url) const {
    auto delegate = commandDelegate();
    auto transform = delegate ? delegate->urlTransformer() : nullptr;
    // Without a delegate or a transformer the URL goes to the page unchanged.
    return transform ? transform(url) : url;
}

long long TSRCamera::integerValueForKey(const Json& dictionary, const std::string& key, long long def) {
    if (!dictionary.is_object()) return def;
    auto it = dictionary.find(key);
    // The default replaces a missing key only. A key that is present, even with a null value, goes
    // through the integer conversion.
    return it == dictionary.end() ? def : tsrIntegerValue(*it);
}

std::string TSRCamera::getMimeForEncoding(unsigned long long encodingType) {
    // Any encoding other than PNG is labelled JPEG here; processImage is where unknown encodings
    // are refused.
    return encodingType == EncodingPng ? "image/png" : "image/jpeg";
}

std::optional<std::string> TSRCamera::formatAsDataURI(const std::optional<img::ImageBytes>& data, const std::string& mime) {
    // No bytes give no text rather than a "data:" prefix with nothing after it.
    if (!data) return std::nullopt;
    std::string text = "data:" + mime + ";base64,";
    platform::base64EncodeAppend(data->data(), data->size(), text);
    return text;
}

std::string TSRCamera::tempFilePath(const std::string& extension) {
    const std::string folder = std::filesystem::path(platform::AppContainer::tmpPath()).lexically_normal().string();
    const long seconds = static_cast<long>(std::time(nullptr));
    // At second 1700000000 a JPEG is named tsr_photo_1700000000.jpg. The time is in whole seconds.
    return tsrFormat("%s/%s%ld.%s", folder.c_str(), kTempPrefix, seconds, extension.c_str());
}

Json TSRCamera::getImageMetadataFromAsset(const std::optional<std::string>& assetIdentifier) {
    // The properties are read from the library's stored file, not from the picked picture, since a
    // decoded and re-encoded picture goes through the encoder without them. No identifier, no
    // asset or an unreadable file gives null, which callers treat as nothing to merge.
    if (!assetIdentifier) return nullptr;
    auto asset = platform::PhotoLibrary::current()->assetWithIdentifier(*assetIdentifier);
    auto bytes = asset ? readBytes(asset->storagePath) : nullptr;
    if (!bytes) {
        TSRLog("Can't read image metadata");
        return nullptr;
    }
    return convertImageMetadata(*bytes);
}

Json TSRCamera::convertImageMetadata(const img::ImageBytes& bytes) {
    auto properties = img::readImageProperties(bytes);
    if (!properties) {
        TSRLog("Can't read image metadata");
        return nullptr;
    }
    TSRLog("Metadata of selected image%s", properties->dump().c_str());
    return *properties;
}

img::ImageBytes TSRCamera::mergedData(const img::ImageBytes& data, const Json& metadata) {
    // Metadata is optional: when there is none, or when merging fails, the picture is returned as
    // it was, so the page still gets its image.
    if (!metadata.is_object()) return data;
    std::string error;
    auto merged = img::mergeImageMetadata(data, metadata, &error);
    if (!merged) {
        TSRLog("Can't write image metadata: %s", error.c_str());
        return data;
    }
    return *merged;
}

// ---- takePicture ----

void TSRCamera::takePicture(const TSRInvokedUrlCommand& command) {
    // Raised before any work is queued. It comes down once the picker or popover has been
    // presented, or when a failure is answered, and the answering paths lower it again.
    setHasPendingOperation(true);
    auto delegate = commandDelegate();
    if (!delegate) return;
    // The background and main-queue steps hold the plug-in weakly and lock it again on entry, so a
    // plug-in destroyed between steps ends the operation instead of being used. The command is
    // copied because the caller's reference may not outlive this call.
    std::weak_ptr<TSRCamera> weak = self();
    delegate->runInBackground([weak, command] {
        auto plugin = weak.lock();
        if (!plugin) return;
        auto options = TSRPictureOptions::createFromTakePictureArguments(command);
        options->popoverSupported = plugin->popoverSupported();
        options->usesGeolocation = plugin->usesGeolocation();
        // Makes retrieveImage take the scaling that does not crop whenever the page gives a target
        // size.
        options->cropToSize = false;
        const std::string callbackId = command.callbackId().value_or("");

        // Checked before the permission, so a device without the source is answered without the
        // user being asked for access to it.
        if (!platform::ImagePickerController::isSourceTypeAvailable(static_cast<int>(options->sourceType))) {
            TSRLog("Camera.getPicture: source type %lu not available.", static_cast<unsigned long>(options->sourceType));
            plugin->sendResult(TSRPluginResult::resultWithStatusMessageAsString(TSRCommandStatus_ERROR, "No camera available"),
                               callbackId);
            // The pending flag is changed on the main queue, where the picker and alert steps
            // change it too.
            platform::dispatchMain([weak] {
                if (auto p = weak.lock()) p->setHasPendingOperation(false);
            });
            return;
        }

        bool granted = false;
        const bool camera = options->sourceType == SourceCamera;
        if (camera) {
            // The request's return value is used directly, so this step may take as long as the
            // user needs to answer; that is why it runs in the background.
            granted = platform::Authorization::request("camera") == platform::AuthorizationStatus::Granted;
        } else {
            // An open question is put to the user; otherwise only a standing yes counts.
            auto status = platform::Authorization::status("photos");
            if (status == platform::AuthorizationStatus::NotDetermined) status = platform::Authorization::request("photos");
            granted = status == platform::AuthorizationStatus::Granted;
        }
        // The picker and the alert are user interface and must be shown from the main queue; the
        // decision is carried there by value.
        platform::dispatchMain([weak, callbackId, options, granted, camera] {
            auto p = weak.lock();
            if (!p) return;
            if (granted)
                p->showCameraPicker(callbackId, options);
            else
                p->showPermissionAlert(callbackId, camera);
        });
    });
}

void TSRCamera::showPermissionAlert(const std::string& callbackId, bool camera) {
    auto bundle = platform::Bundle::mainBundle();
    Json name = bundle ? bundle->objectForInfoDictionaryKey("CFBundleDisplayName") : Json();
    const std::string message =
        camera ? "Access to the camera has been prohibited; please enable it in the Settings app to continue."
               : "Access to the camera roll has been prohibited; please enable it in the Settings to continue.";
    auto alert = std::make_shared<platform::AlertController>(name.is_string() ? name.get<std::string>() : "",
                                                             localized(message));
    std::weak_ptr<TSRCamera> weak = self();
    // The alert owns its actions, so an action holding the alert strongly would form a cycle and
    // the alert would not be released.
    std::weak_ptr<platform::AlertController> weakAlert = alert;
    // Both buttons end the operation with the no-access result. "Settings" also opens the settings
    // application, but does not wait for the user to change anything; the page has to ask again.
    auto button = [&](const std::string& title, bool openSettings) {
        alert->addAction({localized(title), platform::AlertController::Action::Style::Default,
                          [weak, weakAlert, callbackId, openSettings] {
                              if (auto shown = weakAlert.lock()) shown->dismissViewController(true);
                              auto p = weak.lock();
                              if (!p) return;
                              if (openSettings && platform::Device::hasCurrent()) {
                                  if (auto url = platform::Url::parse("app-settings:"))
                                      platform::Device::current().openExternalURL(*url);
                              }
                              p->sendNoPermissionResult(callbackId);
                          }});
    };
    button("OK", false);
    button("Settings", true);
    if (auto vc = viewController())
        vc->presentViewController(alert, true);
    else
        sendNoPermissionResult(callbackId);  // nothing can ask the user
}

// Ends an operation refused for lack of permission: answers the page, then lowers the pending flag
// and drops any picker held.
void TSRCamera::sendNoPermissionResult(const std::string& callbackId) {
    sendResult(TSRPluginResult::resultWithStatusMessageAsString(TSRCommandStatus_ERROR, kNoAccess), callbackId);
    setHasPendingOperation(false);
    pickerController_.reset();
}

void TSRCamera::showCameraPicker(const std::string& callbackId, const std::shared_ptr<TSRPictureOptions>& options) {
    auto picker = TSRCameraPicker::createFromPictureOptions(options);
    // Stored before anything is shown, because displayPopover and the image processing find the
    // current picker through this field.
    pickerController_ = picker;
    picker->delegate = std::static_pointer_cast<platform::ImagePickerDelegate>(self());
    picker->callbackId = callbackId;
    picker->webView = webView();
    // The picker's navigation: the popover's preferred size, and a title for a videos-only list.
    picker->willShowScreen = [](platform::ImagePickerController& shown) {
        // The cast holds because this hook is set on a picker created just above as a
        // TSRCameraPicker. The size is applied when both numbers are positive, so giving a width
        // alone changes nothing.
        auto& camPicker = static_cast<TSRCameraPicker&>(shown);
        const Json& popover = camPicker.pictureOptions->popoverOptions;
        if (popover.is_object()) {
            const long long width = integerValueForKey(popover, "popoverWidth", 0);
            const long long height = integerValueForKey(popover, "popoverHeight", 0);
            if (width > 0 && height > 0)
                shown.preferredContentSize = {static_cast<double>(width), static_cast<double>(height)};
        }
        const auto& types = shown.mediaTypes;
        if (std::find(types.begin(), types.end(), platform::kMediaTypeImage) == types.end())
            shown.navigationTitle = localized("Videos");
    };

    // The camera is shown over the page's view even where popovers are supported; the popover is
    // for the other sources.
    if (popoverSupported() && options->sourceType != SourceCamera) {
        if (!picker->pickerPopoverController)
            picker->pickerPopoverController = std::make_shared<platform::PopoverController>(picker);
        displayPopover(options->popoverOptions);
        // The popover call takes no completion callback, so the flag comes down right after
        // presenting. The other path lowers it when the presentation finishes.
        setHasPendingOperation(false);
        return;
    }
    picker->modalPresentationStyle = platform::ViewController::PresentationStyle::OverCurrentContext;
    auto vc = viewController();
    // With no view controller nothing can be presented, so the page is answered at once instead of
    // waiting for a callback from a picker that was not shown.
    if (!vc) {
        sendResult(TSRPluginResult::resultWithStatusMessageAsString(TSRCommandStatus_ERROR, "No Image Selected"), callbackId);
        setHasPendingOperation(false);
        pickerController_.reset();
        return;
    }
    std::weak_ptr<TSRCamera> weak = self();
    vc->presentViewController(picker, true, [weak] {
        if (auto p = weak.lock()) p->setHasPendingOperation(false);
    });
    picker->show();
}

void TSRCamera::displayPopover(const Json& popoverOptions) {
    // These defaults apply when the page gives no options object, and one by one for keys it
    // leaves out: {"x": 10} gives x 10, y 32, width 320 and height 480.
    long long x = 0, y = 32, width = 320, height = 480, arrows = 15;
    if (popoverOptions.is_object()) {
        x = integerValueForKey(popoverOptions, "x", 0);
        y = integerValueForKey(popoverOptions, "y", 32);
        width = integerValueForKey(popoverOptions, "width", 320);
        height = integerValueForKey(popoverOptions, "height", 480);
        arrows = integerValueForKey(popoverOptions, "arrowDir", 15);
        // Accepts the single values 1, 2, 4 and 8 or the whole 15; a combination such as 3 falls
        // back to 15.
        if (arrows != 1 && arrows != 2 && arrows != 4 && arrows != 8 && arrows != 15) arrows = 15;
    }
    auto picker = pickerController_;
    // The options come from the caller but the popover from the current picker, so
    // showCameraPicker must have set both fields before calling.
    if (!picker || !picker->pickerPopoverController) return;
    picker->pickerPopoverController->delegate = std::static_pointer_cast<platform::PopoverDelegate>(self());
    picker->pickerPopoverController->presentFromRect(
        {static_cast<double>(x), static_cast<double>(y), static_cast<double>(width), static_cast<double>(height)},
        static_cast<unsigned>(arrows), true);
}

void TSRCamera::repositionPopover(const TSRInvokedUrlCommand& command) {
    auto picker = pickerController_;
    // Does nothing unless a popover is on screen, so a late call after a pick or a dismissal
    // cannot bring it back.
    if (!picker || !picker->pickerPopoverController || !picker->pickerPopoverController->isPopoverVisible()) return;
    // Taken down without animation and presented again at the new place. The popover object stays
    // on the picker, which displayPopover needs.
    picker->pickerPopoverController->dismissPopoverAnimated(false);
    displayPopover(command.argumentAtIndex(0, nullptr));
}

// ---- the user's answers ----

void TSRCamera::imagePickerDidFinishPicking(platform::ImagePickerController& shown, const platform::ImagePickerInfo& info) {
    auto picker = std::static_pointer_cast<TSRCameraPicker>(shown.shared_from_this());
    std::weak_ptr<TSRCamera> weakSelf = self();
    std::weak_ptr<TSRCameraPicker> weakPicker = picker;
    // The chosen media is copied into the task because it may run after this call, once the
    // dismissal has finished. The picker is held weakly here; pickerController_ is what keeps it
    // alive until then.
    auto task = [weakSelf, weakPicker, info] {
        auto p = weakSelf.lock();
        auto pk = weakPicker.lock();
        if (p && pk) p->finishPicking(pk, info);
    };
    if (picker->pictureOptions->popoverSupported && picker->pickerPopoverController) {
        picker->pickerPopoverController->dismissPopoverAnimated(true);
        // Detaching the delegate and releasing the popover marks this picker as answered:
        // popoverDidDismiss sends its "no image selected" only while the picker still has a
        // popover.
        picker->pickerPopoverController->delegate.reset();
        picker->pickerPopoverController.reset();
        task();
    } else if (auto presenter = picker->presentingViewController()) {
        presenter->dismissViewController(true, task);
    } else {
        task();
    }
}

void TSRCamera::finishPicking(const std::shared_ptr<TSRCameraPicker>& picker, const platform::ImagePickerInfo& info) {
    const std::string callbackId = picker->callbackId;
    if (info.mediaType == platform::kMediaTypeImage) {
        // The result is built before the check below, because processImage, called from it, is
        // what starts the wait and sets locationManager_. When a wait has begun, this result is
        // empty and is dropped, and the picker is kept for the later answer.
        TSRPluginResult result = resultForImage(*picker->pictureOptions, info);
        // With geolocation a camera picture waits for the position; the wait sends the result.
        if (usesGeolocation() && picker->sourceType == SourceCamera && locationManager_) return;
        sendResult(result, callbackId);
    } else {
        sendResult(resultForVideo(info), callbackId);
    }
    setHasPendingOperation(false);
    pickerController_.reset();
}

void TSRCamera::imagePickerDidCancel(platform::ImagePickerController& shown) {
    auto picker = std::static_pointer_cast<TSRCameraPicker>(shown.shared_from_this());
    std::weak_ptr<TSRCamera> weakSelf = self();
    // Holds the picker strongly, unlike the finishing task, because its source and callback id are
    // read after the dismissal.
    auto answer = [weakSelf, picker] {
        auto p = weakSelf.lock();
        if (!p) return;
        // A camera opened without access can end in a cancel, so the permission is looked up again
        // to tell a refusal from a user who changed their mind.
        const bool cameraRefused = picker->sourceType == SourceCamera &&
                                   platform::Authorization::status("camera") != platform::AuthorizationStatus::Granted;
        p->sendResult(TSRPluginResult::resultWithStatusMessageAsString(TSRCommandStatus_ERROR,
                                                                       cameraRefused ? kNoAccess : "No Image Selected"),
                      picker->callbackId);
        p->setHasPendingOperation(false);
        p->pickerController_.reset();
    };
    if (auto presenter = picker->presentingViewController())
        presenter->dismissViewController(true, answer);
    else
        answer();
}

void TSRCamera::popoverDidDismiss(platform::PopoverController& popover) {
    popover.delegate.reset();
    auto picker = pickerController_;
    // Answers for a picker that still has its popover. Releasing the popover before sending means
    // a second report for the same picker sends nothing.
    if (picker && !picker->callbackId.empty() && picker->pickerPopoverController) {
        picker->pickerPopoverController.reset();
        sendResult(TSRPluginResult::resultWithStatusMessageAsString(TSRCommandStatus_ERROR, "no image selected"),
                   picker->callbackId);
    }
    setHasPendingOperation(false);
}

// ---- the picture ----

TSRCamera::Retrieved TSRCamera::retrieveImage(const platform::ImagePickerInfo& info, const TSRPictureOptions& options) const {
    Retrieved out;
    // The edited picture is used when the page allowed editing and the picker supplied one;
    // otherwise the original is.
    const auto& path = options.allowsEditing && info.editedImagePath ? info.editedImagePath : info.originalImagePath;
    auto bytes = path ? readBytes(*path) : nullptr;
    if (!bytes) {
        out.error = "Cannot read the picture";
        return out;
    }
    out.picture = img::Picture::decode(bytes, &out.error);
    if (!out.picture) return out;
    // Orientation is corrected before scaling, so the target width and height apply to the picture
    // as it will be seen, not to its stored rows and columns.
    if (options.correctOrientation) out.picture = img::imageCorrectedForCaptureOrientation(*out.picture);
    // Both sides must be positive to scale: 800 by 0 leaves the size alone. If scaling gives no
    // picture, the unscaled one is kept.
    if (options.targetSize.width > 0 && options.targetSize.height > 0) {
        auto scaled = options.cropToSize ? img::imageByScalingAndCroppingForSize(*out.picture, options.targetSize)
                                         : img::imageByScalingNotCroppingForSize(*out.picture, options.targetSize);
        if (scaled) out.picture = std::move(scaled);
    }
    return out;
}

std::optional<img::ImageBytes> TSRCamera::processImage(const img::Picture& picture, const platform::ImagePickerInfo& info,
                                                       const TSRPictureOptions& options, std::string& error) {
    // The picker's own source is preferred, and the requested one is used when no picker is held;
    // resultForImage chooses the same way, so both take matching branches.
    const int source = pickerController_ ? pickerController_->sourceType : static_cast<int>(options.sourceType);
    if (options.encodingType == EncodingJpeg) {
        // Full quality needs an untouched picture: no editing, resizing or orientation correction.
        // A library picture then ignores the requested quality, so 50 encodes at 1.0, while a
        // camera picture at 50 encodes at 0.5. Once a target size is set, 50 means 0.5 for either
        // source.
        const bool fullQuality = !options.allowsEditing && options.targetSize.width <= 0 &&
                                 options.targetSize.height <= 0 && !options.correctOrientation &&
                                 (static_cast<long long>(options.quality) == 100 || source != SourceCamera);
        const double quality = fullQuality ? 1.0 : static_cast<float>(options.quality / 100.0);
        auto bytes = img::encodeJpeg(picture, quality, &error);
        if (!bytes) return std::nullopt;
        if (source == SourceCamera && options.usesGeolocation) {
            // The picture waits for the position (step G sends it); without capture metadata it
            // goes out as it is.
            Json capture = info.hasMediaMetadata && info.originalImagePath
                               ? img::readImageProperties(*readBytes(*info.originalImagePath)).value_or(Json())
                               : Json();
            if (capture.is_null()) return bytes;
            // The bytes are parked and no bytes are returned. That looks like a failure to
            // resultForImage, which tells the two apart by locationManager_, so the wait must be
            // started before returning.
            data_ = std::move(bytes);
            metadata_ = Json::object();
            if (capture.contains(img::kExifDictionary)) metadata_[img::kExifDictionary] = capture[img::kExifDictionary];
            startLocationWait();
            return std::nullopt;
        }
        if (source == SourcePhotoLibrary) {
            Json asset = getImageMetadataFromAsset(info.assetIdentifier);
            // Bytes and metadata are set together, replacing what an earlier pick left. For a file
            // destination resultForImage merges them; the EXIF, TIFF and GPS groups are carried
            // over and other groups are left out.
            data_ = bytes;
            metadata_ = nullptr;
            if (asset.is_object()) {
                metadata_ = Json::object();
                for (const char* key : {img::kExifDictionary, img::kTIFFDictionary, img::kGPSDictionary})
                    if (asset.contains(key)) metadata_[key] = asset[key];
            }
        }
        return bytes;
    }
    if (options.encodingType == EncodingPng) {
        auto bytes = img::encodePng(picture, &error);
        if (bytes && source == SourcePhotoLibrary) {
            data_ = bytes;
            // Null metadata makes mergedData return the PNG unchanged, and also clears what an
            // earlier JPEG pick stored.
            metadata_ = nullptr;
        }
        return bytes;
    }
    error = "Unknown encoding type " + std::to_string(options.encodingType);
    return std::nullopt;
}

void TSRCamera::startLocationWait() {
    // A manager already waiting is reused. The field doubles as the sign that a picture is
    // waiting, so the callbacks reset it before they send.
    if (!locationManager_) {
        locationManager_ = std::make_shared<platform::LocationManager>();
        locationManager_->desiredAccuracy = platform::LocationManager::kAccuracyNearestTenMeters;
        locationManager_->delegate = std::static_pointer_cast<platform::LocationManagerDelegate>(self());
    }
    if (systemVersion() >= 8.0) {
        // The authorization request is queued to the main queue and holds the manager weakly, so a
        // wait that has already ended asks nothing.
        std::weak_ptr<platform::LocationManager> weak = locationManager_;
        platform::dispatchMain([weak] {
            if (auto manager = weak.lock()) manager->requestWhenInUseAuthorization();
        });
    }
    locationManager_->startUpdatingLocation();
}

TSRPluginResult TSRCamera::writeResultFile(const img::ImageBytes& bytes, unsigned long long encodingType) {
    const std::string path = tempFilePath(encodingType == EncodingPng ? "png" : "jpg");
    GError* raw = nullptr;
    // Written to a temporary name and renamed: a failed write leaves no half file.
    if (!g_file_set_contents(path.c_str(), reinterpret_cast<const gchar*>(bytes.data()), static_cast<gssize>(bytes.size()),
                             &raw)) {
        GErrorPtr error(raw);
        return TSRPluginResult::resultWithStatusMessageAsString(TSRCommandStatus_IO_EXCEPTION,
                                                                error ? error->message : "The file could not be written.");
    }
    // The page receives the URL after the application's transformer, not the plain path.
    return TSRPluginResult::resultWithStatusMessageAsString(
        TSRCommandStatus_OK, urlTransformer(platform::Url::fileURLWithPath(path)).absoluteString());
}

TSRPluginResult TSRCamera::resultForImage(const TSRPictureOptions& options, const platform::ImagePickerInfo& info) {
    Retrieved retrieved = retrieveImage(info, options);
    if (!retrieved.picture)
        return TSRPluginResult::resultWithStatusMessageAsString(TSRCommandStatus_ERROR, retrieved.error);
    const img::Picture& picture = *retrieved.picture;
    const int source = pickerController_ ? pickerController_->sourceType : static_cast<int>(options.sourceType);

    TSRPluginResult result;
    std::string error;
    // From here there are three outcomes: bytes to deliver, no bytes with a wait running, which
    // leaves the result empty for finishPicking to drop, and no bytes without a wait, which is an
    // encoding error.
    auto bytes = processImage(picture, info, options, error);
    if (bytes) {
        if (options.destinationType == DestinationDataUrl) {
            result = TSRPluginResult::resultWithStatusMessageAsString(
                TSRCommandStatus_OK, formatAsDataURI(bytes, getMimeForEncoding(options.encodingType)));
        } else if (source == SourcePhotoLibrary && data_) {
            result = writeResultFile(mergedData(*data_, metadata_), options.encodingType);
        } else {
            result = writeResultFile(*bytes, options.encodingType);
        }
    } else if (!locationManager_) {
        result = TSRPluginResult::resultWithStatusMessageAsString(TSRCommandStatus_ERROR, error);
    }

    if (options.saveToPhotoAlbum) {
        // The album gets the picture as corrected and scaled, whatever encoding the page asked for.
        if (auto album = img::encodeJpeg(picture, 1.0)) platform::writeToSavedPhotosAlbum(*album, "jpg");
    }
    return result;
}

TSRPluginResult TSRCamera::resultForVideo(const platform::ImagePickerInfo& info) {
    std::string text = info.mediaURL.value_or("");
    // From version 13 on the page gets the URL of a copy in the temporary folder. If the picker's
    // URL is not a local file URL or the copy fails, the original URL is sent instead of an error.
    if (systemVersion() >= 13.0) {
        gchar* path = g_filename_from_uri(text.c_str(), nullptr, nullptr);
        if (path) {
            if (auto copy = createTmpVideo(takeString(path))) text = platform::Url::fileURLWithPath(*copy).absoluteString();
        }
    }
    return TSRPluginResult::resultWithStatusMessageAsString(TSRCommandStatus_OK, text);
}

std::optional<std::string> TSRCamera::createTmpVideo(const std::string& moviePath) {
    std::string extension = std::filesystem::path(moviePath).extension().string();
    // The path's extension includes its dot and tempFilePath adds one, so ".mov" is cut to "mov"
    // to avoid a double dot.
    if (!extension.empty()) extension.erase(0, 1);
    const std::string target = tempFilePath(extension);
    std::error_code ec;
    // The error code overload is used so that a failed copy gives no value instead of throwing.
    std::filesystem::copy_file(moviePath, target, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return std::nullopt;
    return target;
}

// ---- the location wait ----

void TSRCamera::locationManagerDidUpdateLocations(platform::LocationManager& manager,
                                                  const std::vector<platform::Location>& locations) {
    // Reports from a manager that is no longer the current one, or without a position, are
    // ignored, so a late report cannot answer for another picture.
    if (!locationManager_ || &manager != locationManager_.get() || locations.empty()) return;
    locationManager_->stopUpdatingLocation();
    locationManager_.reset();
    // The last entry is used, and a single report is enough to end the wait.
    const platform::Location& location = locations.back();
    Json gps = Json::object();
    // The values are stored unsigned and the side goes into the reference: latitude -33.5 becomes
    // "S" with 33.5, and longitude -70.25 becomes "W" with 70.25. Zero counts as "N" and "E".
    gps["LatitudeRef"] = location.latitude < 0 ? "S" : "N";
    gps["Latitude"] = single(std::fabs(location.latitude));
    gps["LongitudeRef"] = location.longitude < 0 ? "W" : "E";
    gps["Longitude"] = single(std::fabs(location.longitude));
    // An unknown altitude arrives as not-a-number, and both altitude entries are then left out.
    if (!std::isnan(location.altitude)) {
        gps["AltitudeRef"] = location.altitude < 0 ? "1" : "0";
        gps["Altitude"] = single(std::fabs(location.altitude));
    }
    gps["TimeStamp"] = utcText(location.timestamp, false);
    gps["DateStamp"] = utcText(location.timestamp, true);
    if (!metadata_.is_object()) metadata_ = Json::object();
    // Added beside the EXIF group that processImage stored, so both are merged into the file.
    metadata_[img::kGPSDictionary] = std::move(gps);
    imagePickerControllerReturnImageResult();
}

void TSRCamera::locationManagerDidFailWithError(platform::LocationManager& manager, const std::string&) {
    if (!locationManager_ || &manager != locationManager_.get()) return;
    locationManager_->stopUpdatingLocation();
    locationManager_.reset();
    // A missing position does not cost the user the picture: it is sent with the metadata already
    // held, without a GPS group.
    imagePickerControllerReturnImageResult();
}

// Last step of the location wait, reached from both location callbacks. It sends the parked
// picture to the picker's callback, so finishPicking must have left the picker in place, and then
// clears the picker, the bytes and the metadata for the next operation.
void TSRCamera::imagePickerControllerReturnImageResult() {
    auto picker = pickerController_;
    if (picker && data_) {
        const TSRPictureOptions& options = *picker->pictureOptions;
        TSRPluginResult result =
            options.destinationType == DestinationDataUrl
                ? TSRPluginResult::resultWithStatusMessageAsString(
                      TSRCommandStatus_OK, formatAsDataURI(data_, getMimeForEncoding(options.encodingType)))
                : writeResultFile(mergedData(*data_, metadata_), options.encodingType);
        sendResult(result, picker->callbackId);
    }
    setHasPendingOperation(false);
    pickerController_.reset();
    data_.reset();
    metadata_ = nullptr;
}

// ---- cleanup ----

void TSRCamera::cleanup(const TSRInvokedUrlCommand& command) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(platform::AppContainer::tmpPath()).lexically_normal();
    // Paths are gathered first and deleted afterwards, because removing entries during the walk
    // would change the tree under the iterator.
    std::vector<fs::path> doomed;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string relative = it->path().lexically_relative(folder).string();
        // The prefix is compared with the start of the path relative to the temporary folder, so
        // "tsr_photo_1700000000.jpg" matches and "other.jpg" is left alone.
        if (relative.rfind(kTempPrefix, 0) != 0) continue;
        doomed.push_back(it->path());
        if (it->is_directory()) it.disable_recursion_pending();  // goes with its folder
    }
    bool failed = false;
    for (const auto& path : doomed) {
        std::error_code removeError;
        fs::remove_all(path, removeError);
        // One failed deletion is logged and the rest are still tried; the page then gets a single
        // error for the whole run. A path that has already disappeared is not an error for
        // remove_all.
        if (removeError) {
            TSRLog("Failed to delete: %s (error: %s)", path.c_str(), removeError.message().c_str());
            failed = true;
        }
    }
    sendResult(failed ? TSRPluginResult::resultWithStatusMessageAsString(TSRCommandStatus_IO_EXCEPTION,
                                                                         "One or more files failed to be deleted.")
                      : TSRPluginResult::resultWithStatus(TSRCommandStatus_OK),
               command.callbackId());
}
