// The options of one takePicture command, read from its twelve arguments.
#pragma once
#include <memory>

#include "TSRInvokedUrlCommand.h"
#include "platform/Geometry.h"
#include "platform/Json.h"

enum TSRDestinationType : unsigned { DestinationDataUrl = 0, DestinationFileUri = 1, DestinationNativeUri = 2 };
enum TSRSourceType : int { SourcePhotoLibrary = 0, SourceCamera = 1, SourceSavedPhotosAlbum = 2 };
enum TSREncodingType : unsigned { EncodingJpeg = 0, EncodingPng = 1 };
enum TSRMediaType : unsigned { MediaPicture = 0, MediaVideo = 1, MediaAll = 2 };
enum TSRCameraDirection : int { CameraBack = 0, CameraFront = 1 };

struct TSRPictureOptions {
    double quality = 50;  // percent
    unsigned long long destinationType = DestinationFileUri;
    long long sourceType = SourceCamera;
    platform::Size targetSize;  // (0, 0): no resizing
    unsigned long long encodingType = EncodingJpeg;
    unsigned long long mediaType = MediaPicture;
    bool allowsEditing = false;
    bool correctOrientation = false;
    bool saveToPhotoAlbum = false;
    Json popoverOptions;  // null, or the placement keys
    long long cameraDirection = CameraBack;
    bool popoverSupported = false;
    bool usesGeolocation = false;
    bool cropToSize = false;

    // Absent or null arguments take the defaults above.
    static std::shared_ptr<TSRPictureOptions> createFromTakePictureArguments(const TSRInvokedUrlCommand& command);
};

// A JSON value read the way the page's numbers, booleans and numeric texts are read as integers,
// numbers and booleans (a text reads its leading number; other kinds read as 0 / false).
long long tsrIntegerValue(const Json& value);
double tsrDoubleValue(const Json& value);
bool tsrBoolValue(const Json& value);
