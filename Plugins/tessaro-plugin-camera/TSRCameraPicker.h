// The image picker of one takePicture command: the platform picker with the command's options,
// callback id, tablet popover and web view.
#pragma once
#include <memory>
#include <string>

#include "TSRPictureOptions.h"
#include "platform/ImagePicker.h"
#include "platform/WebView.h"

class TSRCameraPicker : public platform::ImagePickerController {
public:
    std::shared_ptr<TSRPictureOptions> pictureOptions;
    std::string callbackId;
    std::shared_ptr<platform::PopoverController> pickerPopoverController;
    std::weak_ptr<platform::WebView> webView;

    // Source and editing from the options; the camera offers pictures only, from the chosen side.
    static std::shared_ptr<TSRCameraPicker> createFromPictureOptions(const std::shared_ptr<TSRPictureOptions>& options);

    // While on screen the status bar is hidden.
    bool prefersStatusBarHidden() const { return true; }
};
