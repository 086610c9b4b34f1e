// Picture metadata through Exiv2, as dictionaries named the way image I/O names them: "{Exif}",
// "{TIFF}" and "{GPS}" (keys are tag names, GPS ones without their "GPS" prefix), beside the
// top-level "PixelWidth", "PixelHeight" and "Orientation".
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Json.h"
#include "platform/image/Picture.h"

namespace platform::image {

inline constexpr const char* kExifDictionary = "{Exif}";
inline constexpr const char* kTIFFDictionary = "{TIFF}";
inline constexpr const char* kGPSDictionary = "{GPS}";

// The orientation number of the TIFF structure of an EXIF segment (1 when none or unreadable).
long exifOrientationOfTiff(const uint8_t* data, size_t size);

// The properties of the picture in `bytes`; nullopt with the reason when Exiv2 cannot read them.
std::optional<Json> readImageProperties(const ImageBytes& bytes, std::string* error = nullptr);

// `data` with the dictionaries of `metadata` written into its EXIF (the pixels are not touched).
// The picture's own orientation and pixel size stay: they describe these pixels, the dictionaries
// may describe another encoding of them. nullopt with the reason when it cannot be written.
std::optional<ImageBytes> mergeImageMetadata(const ImageBytes& data, const Json& metadata,
                                             std::string* error = nullptr);

// `jpeg` with its EXIF orientation set to `exif` (1 to 8).
std::optional<ImageBytes> withExifOrientation(const ImageBytes& jpeg, long exif, std::string* error = nullptr);

}  // namespace platform::image
