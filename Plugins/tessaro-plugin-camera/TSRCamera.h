// The camera plug-in: takes a picture with the camera or picks one from the photo library (after
// the user's permission), turns it upright and resizes it, encodes it with its metadata (and the
// GPS position when "CameraUsesGeolocation" is set), and answers with a data URL or a file URL.
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "TSRCameraPicker.h"
#include "TSRPictureOptions.h"
#include "TSRPlugin.h"
#include "platform/ImagePicker.h"
#include "platform/Location.h"
#include "platform/image/Picture.h"

class TSRCamera : public TSRPlugin,
                  public platform::ImagePickerDelegate,
                  public platform::PopoverDelegate,
                  public platform::LocationManagerDelegate {
public:
    TSR_PLUGIN_CLASS(TSRCamera)
    TSRCamera();

    // ---- actions ----
    void takePicture(const TSRInvokedUrlCommand& command);
    void cleanup(const TSRInvokedUrlCommand& command);
    void repositionPopover(const TSRInvokedUrlCommand& command);

    // ---- state (main thread) ----
    std::shared_ptr<TSRCameraPicker> pickerController() const { return pickerController_; }
    std::shared_ptr<platform::LocationManager> locationManager() const { return locationManager_; }
    const Json& metadata() const { return metadata_; }
    const std::optional<platform::image::ImageBytes>& data() const { return data_; }

    // ---- operations ----
    bool popoverSupported() const;
    bool usesGeolocation() const;
    platform::Url urlTransformer(const platform::Url& url) const;
    static long long integerValueForKey(const Json& dictionary, const std::string& key, long long def);
    static std::string getMimeForEncoding(unsigned long long encodingType);
    static std::optional<std::string> formatAsDataURI(const std::optional<platform::image::ImageBytes>& data,
                                                      const std::string& mime);
    static std::string tempFilePath(const std::string& extension);
    // The properties of a library asset's picture; null (logged) when unreadable.
    static Json getImageMetadataFromAsset(const std::optional<std::string>& assetIdentifier);
    static Json convertImageMetadata(const platform::image::ImageBytes& bytes);
    // `data` with `metadata` written into it; the data unchanged when there is none or it cannot be.
    static platform::image::ImageBytes mergedData(const platform::image::ImageBytes& data, const Json& metadata);

    // ---- delegates ----
    void imagePickerDidFinishPicking(platform::ImagePickerController& picker, const platform::ImagePickerInfo& info) override;
    void imagePickerDidCancel(platform::ImagePickerController& picker) override;
    void popoverDidDismiss(platform::PopoverController& popover) override;
    void locationManagerDidUpdateLocations(platform::LocationManager& manager,
                                           const std::vector<platform::Location>& locations) override;
    void locationManagerDidFailWithError(platform::LocationManager& manager, const std::string& error) override;

private:
    std::shared_ptr<TSRCamera> self();
    void showCameraPicker(const std::string& callbackId, const std::shared_ptr<TSRPictureOptions>& options);
    void showPermissionAlert(const std::string& callbackId, bool camera);
    void sendNoPermissionResult(const std::string& callbackId);
    void displayPopover(const Json& popoverOptions);
    void finishPicking(const std::shared_ptr<TSRCameraPicker>& picker, const platform::ImagePickerInfo& info);

    struct Retrieved {
        std::optional<platform::image::Picture> picture;
        std::string error;
    };
    Retrieved retrieveImage(const platform::ImagePickerInfo& info, const TSRPictureOptions& options) const;
    std::optional<platform::image::ImageBytes> processImage(const platform::image::Picture& picture,
                                                            const platform::ImagePickerInfo& info,
                                                            const TSRPictureOptions& options, std::string& error);
    TSRPluginResult resultForImage(const TSRPictureOptions& options, const platform::ImagePickerInfo& info);
    TSRPluginResult resultForVideo(const platform::ImagePickerInfo& info);
    static std::optional<std::string> createTmpVideo(const std::string& moviePath);
    // Writes atomically and answers with the file's URL, or the write error.
    TSRPluginResult writeResultFile(const platform::image::ImageBytes& bytes, unsigned long long encodingType);
    void imagePickerControllerReturnImageResult();
    void startLocationWait();

    std::shared_ptr<TSRCameraPicker> pickerController_;
    std::shared_ptr<platform::LocationManager> locationManager_;
    Json metadata_;
    std::optional<platform::image::ImageBytes> data_;
};
