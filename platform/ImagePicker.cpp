/*
 * Runs a picker's sheet from showing to answer. show() registers a tap target, lets the backend
 * draw and emits a "picker" event; pick() and cancel() take the sheet down first and then tell the
 * delegate. A popover holds its picker weakly and shows and hides it along with itself. The
 * drawing hook is shared by all pickers behind a mutex, and a list of weak pointers records which
 * pickers were shown, so onScreen() can find the newest.
 */
#include "platform/ImagePicker.h"

#include <glib.h>

#include <algorithm>
#include <mutex>

#include "platform/Camera.h"
#include "platform/GLibPtr.h"
#include "platform/PhotoLibrary.h"

namespace platform {
namespace {
std::mutex displayMutex;
// Callers hold displayMutex while they read or replace the hook.
ImagePickerController::Display& display() {
    static ImagePickerController::Display hook;
    return hook;
}
// Ordered by time of showing, newest last. The entries are weak, so being listed keeps no picker
// alive.
std::vector<std::weak_ptr<ImagePickerController>>& shownPickers() {
    static std::vector<std::weak_ptr<ImagePickerController>> pickers;
    return pickers;
}

// rfind with position 0 tests the prefix only: "video/mp4" matches, "image/png" does not.
bool isVideo(const PhotoAsset& asset) { return asset.mimeType.rfind("video/", 0) == 0; }

// Bundles both handles behind shown_, so resetting that one pointer lets go of the tap target and
// the drawing together.
struct Shown {
    std::shared_ptr<void> tapTarget;
    std::shared_ptr<void> drawing;
};
}  // namespace

// A number outside the enum, such as 7, matches no case and falls through to false.
bool ImagePickerController::isSourceTypeAvailable(int sourceType) {
    switch (static_cast<ImagePickerSource>(sourceType)) {
        case ImagePickerSource::PhotoLibrary:
        case ImagePickerSource::SavedPhotosAlbum: return true;
        case ImagePickerSource::Camera: return Camera::isAvailable();
    }
    return false;
}

std::vector<std::string> ImagePickerController::availableMediaTypesForSourceType(int sourceType) {
    if (!isSourceTypeAvailable(sourceType)) return {};
    // The simulated camera records pictures only.
    if (sourceType == static_cast<int>(ImagePickerSource::Camera)) return {kMediaTypeImage};
    return {kMediaTypeImage, kMediaTypeMovie};
}

std::string ImagePickerController::sourceName(int sourceType) {
    switch (static_cast<ImagePickerSource>(sourceType)) {
        case ImagePickerSource::PhotoLibrary: return "photoLibrary";
        case ImagePickerSource::Camera: return "camera";
        case ImagePickerSource::SavedPhotosAlbum: return "savedPhotosAlbum";
    }
    return std::to_string(sourceType);
}

void ImagePickerController::setDisplay(Display hook) {
    std::lock_guard lock(displayMutex);
    display() = std::move(hook);
}

std::shared_ptr<ImagePickerController> ImagePickerController::onScreen() {
    auto& pickers = shownPickers();
    // Clears out pickers that are gone or hidden before looking, so the last entry left is the
    // newest one still shown.
    std::erase_if(pickers, [](const auto& weak) {
        auto picker = weak.lock();
        return !picker || !picker->isShown();
    });
    return pickers.empty() ? nullptr : pickers.back().lock();
}

void ImagePickerController::show(const std::optional<Json>& popover) {
    // Lets go of an earlier sheet's tap target and drawing, so showing twice does not leave two
    // up.
    hide();
    // Runs before the drawing and the event, so changes the callback makes to the picker's fields
    // show up in both.
    if (willShowScreen) willShowScreen(*this);
    auto self = std::static_pointer_cast<ImagePickerController>(shared_from_this());
    // The tap callback gets a weak pointer because the picker itself holds the tap target through
    // shown_; a strong one could keep the picker alive through its own member.
    std::weak_ptr<ImagePickerController> weak = self;
    auto shown = std::make_shared<Shown>();
    if (Device::hasCurrent()) {
        shown->tapTarget = Device::current().showTapTarget([weak](const Json& tap) {
            auto picker = weak.lock();
            if (!picker || !tap.is_object() || !tap.contains("button")) return false;
            if (tap["button"] == "Cancel") {
                picker->cancel();
                return true;
            }
            return false;
        });
    }
    Display hook;
    {
        // The hook is copied under the lock and called after it is released, so a hook that calls
        // setDisplay() does not deadlock.
        std::lock_guard lock(displayMutex);
        hook = display();
    }
    if (hook) shown->drawing = hook(self);
    // isShown() turns true only here, after the hook has run.
    shown_ = shown;
    shownPickers().push_back(weak);
    if (Device::hasCurrent()) {
        Json types = Json::array();
        for (const auto& type : mediaTypes) types.push_back(type);
        Device::current().emit({{"event", "picker"},
                                {"source", sourceName(sourceType)},
                                {"mediaTypes", std::move(types)},
                                {"popover", popover ? *popover : Json()}});
    }
}

void ImagePickerController::hide() { shown_.reset(); }

// Each refusal returns before hide(), so the sheet stays up and the user can answer again. For the
// camera the identifier is ignored.
Device::InputResult ImagePickerController::pick(const std::optional<std::string>& assetIdentifier) {
    ImagePickerInfo info;
    if (sourceType == static_cast<int>(ImagePickerSource::Camera)) {
        // Only 1 selects the front camera; every other value means the rear one.
        auto sensor = Camera::sensorImage(cameraDevice == 1 ? Camera::Position::Front : Camera::Position::Rear);
        if (!sensor) return std::string("the device has no camera");
        info.mediaType = kMediaTypeImage;
        info.originalImagePath = *sensor;
        info.hasMediaMetadata = true;
    } else {
        if (!assetIdentifier) return std::string("pick an asset of the photo library by its id");
        auto asset = PhotoLibrary::current()->assetWithIdentifier(*assetIdentifier);
        if (!asset) return "the photo library has no asset \"" + *assetIdentifier + "\"";
        info.mediaType = isVideo(*asset) ? kMediaTypeMovie : kMediaTypeImage;
        // With mediaTypes holding only "public.image", a "video/mp4" asset is refused here as
        // "public.movie".
        if (std::find(mediaTypes.begin(), mediaTypes.end(), info.mediaType) == mediaTypes.end())
            return "the picker does not offer " + info.mediaType;
        info.assetIdentifier = asset->identifier;
        if (info.mediaType == kMediaTypeImage) {
            info.originalImagePath = asset->storagePath;
        } else {
            GError* raw = nullptr;
            gchar* uri = g_filename_to_uri(asset->storagePath.c_str(), nullptr, &raw);
            // Takes ownership right after the call, so the error is freed on every path out.
            GErrorPtr error(raw);
            if (!uri) return std::string("the video's path is not a file URL");
            info.mediaURL = takeString(uri);
        }
    }
    // The delegate may drop the last outside reference to the picker; this one keeps it alive
    // until the call returns.
    auto keep = shared_from_this();
    // Hiding comes first, so the delegate finds isShown() false and may show the picker again.
    hide();
    if (auto listener = delegate.lock()) listener->imagePickerDidFinishPicking(*this, info);
    return std::nullopt;
}

void ImagePickerController::cancel() {
    auto keep = shared_from_this();
    hide();
    if (auto listener = delegate.lock()) listener->imagePickerDidCancel(*this);
}

void PopoverController::presentFromRect(Rect rect, unsigned arrowDirections, bool) {
    anchor_ = rect;
    arrows_ = arrowDirections;
    visible_ = true;
    auto picker = content();
    if (!picker) return;
    picker->show(Json{{"x", rect.x}, {"y", rect.y}, {"width", rect.width}, {"height", rect.height},
                      {"arrowDir", arrowDirections}});
    // A tap outside the popover (tap "Outside") dismisses it.
    std::weak_ptr<PopoverController> weak = weak_from_this();
    if (Device::hasCurrent())
        outsideTarget_ = Device::current().showTapTarget([weak](const Json& tap) {
            auto popover = weak.lock();
            if (!popover || !popover->visible_ || !tap.is_object() || tap.value("button", "") != "Outside") return false;
            popover->tapOutside();
            return true;
        });
}

// Tells neither the popover's delegate nor the picker's; only tapOutside() reports a dismissal.
// Repeating it does no harm.
void PopoverController::dismissPopoverAnimated(bool) {
    visible_ = false;
    outsideTarget_.reset();
    if (auto picker = content()) picker->hide();
}

void PopoverController::tapOutside() {
    auto keep = shared_from_this();
    dismissPopoverAnimated(true);
    if (auto listener = delegate.lock()) listener->popoverDidDismiss(*this);
}

}  // namespace platform
