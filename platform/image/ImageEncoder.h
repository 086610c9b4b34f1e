// Encodes pictures as JPEG (at a quality from 0 to 1) or PNG.
#pragma once
#include <optional>
#include <string>

#include "platform/image/Picture.h"

namespace platform::image {

// The raw bitmap as a JPEG; a picture that is not upright carries its orientation in its EXIF, as a
// camera writes it. nullopt with the reason when the pixels cannot be had.
std::optional<ImageBytes> encodeJpeg(const Picture& picture, double quality, std::string* error = nullptr);
// The upright pixels as a PNG (PNG viewers do not read orientation), alpha kept.
std::optional<ImageBytes> encodePng(const Picture& picture, std::string* error = nullptr);

}  // namespace platform::image
