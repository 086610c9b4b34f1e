/*
 * Turns one command's options into a configured picker, letting the source decide the media types
 * before the requested media type is considered.
 */
#include "TSRCameraPicker.h"

// Needs non-null options, which the picker shares rather than copies; callbackId, webView and the
// popover are left unset.
std::shared_ptr<TSRCameraPicker> TSRCameraPicker::createFromPictureOptions(const std::shared_ptr<TSRPictureOptions>& options) {
    auto picker = std::make_shared<TSRCameraPicker>();
    picker->pictureOptions = options;
    picker->sourceType = static_cast<int>(options->sourceType);
    picker->allowsEditing = options->allowsEditing;
    // Tested first, so mediaType has no effect for the camera: SourceCamera with MediaVideo still
    // gives images only.
    if (options->sourceType == SourceCamera) {
        picker->mediaTypes = {platform::kMediaTypeImage};
        picker->cameraDevice = static_cast<int>(options->cameraDirection);
    } else if (options->mediaType == MediaAll) {
        // Relies on sourceType having been assigned above.
        picker->mediaTypes = availableMediaTypesForSourceType(picker->sourceType);
    } else if (options->mediaType == MediaVideo) {
        picker->mediaTypes = {platform::kMediaTypeMovie};
    } else {
        picker->mediaTypes = {platform::kMediaTypeImage};
    }
    return picker;
}
