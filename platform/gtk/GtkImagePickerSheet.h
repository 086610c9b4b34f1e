// The image picker drawn in the desktop window: a sheet of the photo library's thumbnails (or the
// camera's shutter button) and a Cancel button over the app.
#pragma once
#include <memory>

#include "platform/ImagePicker.h"

namespace platform {

// Draws the picker; the sheet stays while the returned token lives.
std::shared_ptr<void> showGtkImagePickerSheet(const std::shared_ptr<ImagePickerController>& picker);

}  // namespace platform
