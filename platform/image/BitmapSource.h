// The pixels behind a picture: an encoded JPEG or PNG decoded on first use (a JPEG at the smallest
// of the decoder's own scales n/8 that serves), or a bitmap already in memory.
#pragma once
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/image/Picture.h"

namespace platform::image {

class BitmapSource {
public:
    // Pictures larger than this are refused before any pixel memory is taken (about 400 MB).
    static constexpr long long kMaxPixels = 100'000'000;
    static constexpr int kMaxSide = 32767;  // Cairo's limit

    // Reads the header; null with the reason for anything but a sound JPEG or PNG header, or a
    // picture too large.
    static std::shared_ptr<BitmapSource> open(std::shared_ptr<const ImageBytes> bytes, std::string* error);
    static std::shared_ptr<BitmapSource> ofSurface(SurfacePtr surface);

    int width() const { return width_; }
    int height() const { return height_; }
    // The EXIF orientation number recorded in the file (1 when none).
    long exifOrientation() const { return exifOrientation_; }

    // The pixels at no less than `minScale` of the full size in both directions (only a JPEG gets
    // smaller than full size). Null with the reason when the data does not decode.
    SurfacePtr bitmap(double minScale, std::string* error) const;

private:
    enum class Format { Jpeg, Png, Memory };
    SurfacePtr decodeJpeg(int scaleNum, std::string* error) const;
    SurfacePtr decodePng(std::string* error) const;

    Format format_ = Format::Memory;
    std::shared_ptr<const ImageBytes> bytes_;
    int width_ = 0;
    int height_ = 0;
    long exifOrientation_ = 1;
    // The last decoded bitmap and the JPEG scale (n/8) it was decoded at.
    mutable std::mutex mutex_;
    mutable SurfacePtr cached_;
    mutable int cachedScale_ = 0;
};

// Fails with a text when a width × height bitmap is not to be allocated.
std::optional<std::string> refuseSize(long long width, long long height);

}  // namespace platform::image
