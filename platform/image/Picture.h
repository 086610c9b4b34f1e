// A picture: a raw bitmap, the orientation it was recorded with, and its size in points with that
// orientation applied. Drawing a picture onto a canvas is recorded, not done: the pixels are made
// once, when they are asked for, straight from the decoded source (a JPEG is then decoded at the
// smallest scale that still gives every pixel of the result).
#pragma once
#include <cairo.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Geometry.h"

namespace platform::image {

class BitmapSource;

using ImageBytes = std::vector<uint8_t>;

// Owns a Cairo image surface.
struct SurfaceDestroy {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;

// The platform's orientation codes: 0 up, 1 down, 2 left, 3 right, 4 to 7 the mirrored forms of 0 to 3.
enum Orientation : int {
    OrientationUp = 0,
    OrientationDown = 1,
    OrientationLeft = 2,
    OrientationRight = 3,
    OrientationUpMirrored = 4,
    OrientationDownMirrored = 5,
    OrientationLeftMirrored = 6,
    OrientationRightMirrored = 7,
};
// EXIF numbers orientations 1 to 8; anything else reads as up.
int orientationFromExif(long exif);
int exifFromOrientation(int orientation);
// Codes 2, 3, 6 and 7 turn the bitmap by a quarter: width and height trade places.
bool orientationSwapsSides(int orientation);

class Picture {
public:
    // Reads the header (size, and for a JPEG its EXIF orientation) of a JPEG or PNG; the pixels
    // are decoded when first needed. nullopt (with the reason in `error`) for anything else, a
    // damaged header, or a picture too large to handle.
    static std::optional<Picture> decode(std::shared_ptr<const ImageBytes> bytes, std::string* error = nullptr);
    // A picture of a bitmap already in memory.
    static Picture fromSurface(SurfacePtr surface, int orientation = OrientationUp);

    Size size() const { return size_; }
    int orientation() const { return orientation_; }
    // The raw bitmap's size in pixels (before orientation).
    int pixelWidth() const { return rawWidth_; }
    int pixelHeight() const { return rawHeight_; }

    // A canvas of `canvas` points (one pixel per point, transparent) holding this picture's raw
    // bitmap drawn with `transform` (raw bitmap pixels to canvas points).
    Picture drawnRaw(Size canvas, const cairo_matrix_t& transform) const;
    // The same for the picture drawn upright (its orientation applied) into `rect`.
    Picture drawnInto(Size canvas, Rect rect) const;

    // The raw bitmap's pixels (premultiplied ARGB); null with the reason in `error` when the source
    // cannot be decoded. A picture that was never drawn hands out the decoded source itself.
    SurfacePtr rawBitmap(std::string* error = nullptr) const;
    // The pixels with the orientation applied (what a viewer shows).
    SurfacePtr uprightBitmap(std::string* error = nullptr) const;

private:
    Picture() = default;
    // Maps raw pixels to the upright picture's points.
    cairo_matrix_t orientationTransform() const;

    std::shared_ptr<const BitmapSource> source_;
    Size size_;
    int orientation_ = OrientationUp;
    int rawWidth_ = 0;
    int rawHeight_ = 0;
    cairo_matrix_t fromSource_{1, 0, 0, 1, 0, 0};  // source pixels to raw pixels
    Rect content_;                                   // where the raw bitmap has pixels (raw coordinates)
    bool drawn_ = false;
};

}  // namespace platform::image
