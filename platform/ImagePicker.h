// The image picker: a screen that takes a picture with the camera or picks a picture or video from
// the photo library, full screen or in a popover on a tablet. On screen it is a sheet that the user
// (or the runner: pickMedia, tap "Cancel") answers; the backend may draw it (setDisplay).
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Device.h"
#include "platform/Geometry.h"
#include "platform/Json.h"
#include "platform/ViewController.h"

namespace platform {

inline constexpr const char* kMediaTypeImage = "public.image";
inline constexpr const char* kMediaTypeMovie = "public.movie";

enum class ImagePickerSource : int { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };

// What the user chose.
struct ImagePickerInfo {
    std::string mediaType;                         // kMediaTypeImage or kMediaTypeMovie
    std::optional<std::string> originalImagePath;  // a file holding the picture as taken or stored
    std::optional<std::string> editedImagePath;    // the edited picture (editing is skipped: never set)
    std::optional<std::string> mediaURL;           // a video's file URL
    std::optional<std::string> assetIdentifier;    // a library pick's asset
    bool hasMediaMetadata = false;                 // a camera shot: its capture metadata is in the picture file
};

class ImagePickerController;

class ImagePickerDelegate {
public:
    virtual ~ImagePickerDelegate() = default;
    virtual void imagePickerDidFinishPicking(ImagePickerController& picker, const ImagePickerInfo& info) = 0;
    virtual void imagePickerDidCancel(ImagePickerController& picker) = 0;
};

class PopoverController;

class PopoverDelegate {
public:
    virtual ~PopoverDelegate() = default;
    // The user tapped outside the popover.
    virtual void popoverDidDismiss(PopoverController& popover) = 0;
};

// A popover showing a picker, anchored at a rectangle of a view, with permitted arrow directions
// (1 up, 2 down, 4 left, 8 right, 15 any).
class PopoverController : public std::enable_shared_from_this<PopoverController> {
public:
    explicit PopoverController(std::weak_ptr<ImagePickerController> content) : content_(std::move(content)) {}

    std::weak_ptr<PopoverDelegate> delegate;
    std::shared_ptr<ImagePickerController> content() const { return content_.lock(); }
    bool isPopoverVisible() const { return visible_; }
    Rect anchor() const { return anchor_; }
    unsigned arrowDirections() const { return arrows_; }

    void presentFromRect(Rect rect, unsigned arrowDirections, bool animated);
    void dismissPopoverAnimated(bool animated);
    // The user taps outside: the popover goes and its delegate hears of it.
    void tapOutside();

private:
    std::weak_ptr<ImagePickerController> content_;
    bool visible_ = false;
    Rect anchor_;
    unsigned arrows_ = 15;
    std::shared_ptr<void> outsideTarget_;
};

class ImagePickerController : public ViewController {
public:
    static bool isSourceTypeAvailable(int sourceType);
    static std::vector<std::string> availableMediaTypesForSourceType(int sourceType);

    int sourceType = static_cast<int>(ImagePickerSource::PhotoLibrary);
    std::vector<std::string> mediaTypes{kMediaTypeImage};
    int cameraDevice = 0;  // 0 rear, 1 front
    bool allowsEditing = false;
    std::weak_ptr<ImagePickerDelegate> delegate;
    // Called before each of the picker's screens is shown (its navigation delegate).
    std::function<void(ImagePickerController&)> willShowScreen;
    // What the screen about to be shown asks for.
    Size preferredContentSize;
    std::string navigationTitle;

    // Puts the picker's sheet on screen, once it is presented (or its popover is): the "picker"
    // event says what the user sees. `popover` is the placement when shown in one.
    void show(const std::optional<Json>& popover = std::nullopt);
    // Takes the sheet off screen.
    void hide();
    bool isShown() const { return shown_ != nullptr; }

    // The user's answers. pick: the library asset with that identifier, or for the camera the shot;
    // nullopt when done, else why it cannot be.
    Device::InputResult pick(const std::optional<std::string>& assetIdentifier);
    void cancel();

    // The newest picker on screen, or null.
    static std::shared_ptr<ImagePickerController> onScreen();
    // How the backend draws a picker on screen; what it returns keeps the drawing up.
    using Display = std::function<std::shared_ptr<void>(const std::shared_ptr<ImagePickerController>&)>;
    static void setDisplay(Display display);

    // "photoLibrary", "camera", "savedPhotosAlbum" (or the number as text).
    static std::string sourceName(int sourceType);

private:
    std::shared_ptr<void> shown_;  // the tap target and the backend's drawing
};

}  // namespace platform
