/*
 * Turns each request into geometry, a matrix for the upright redraw or a destination rectangle for
 * the two scalers, and hands it to Picture's drawnRaw or drawnInto. No pixels are made at that
 * point, so a decoding failure shows up only when the result's bitmap is asked for. Both scalers
 * compare the target-to-source factors of the two sides, check the canvas and only then draw.
 */
#include "platform/image/CropScaleOrientation.h"

#include <cmath>

#include "platform/Log.h"

namespace platform::image {
namespace {

// NaN and infinity are refused as well as sides under one point: fitting a source with a zero side
// computes 0 * infinity, which is NaN.
bool canvasPossible(Size size) {
    return std::isfinite(size.width) && std::isfinite(size.height) && size.width >= 1 && size.height >= 1;
}

}  // namespace

Picture imageCorrectedForCaptureOrientation(const Picture& picture) {
    return imageCorrectedForCaptureOrientation(picture, picture.orientation());
}

Picture imageCorrectedForCaptureOrientation(const Picture& picture, int orientation) {
    // Angles are held in single precision. A raster that stores its rows top-down needs no flip
    // of the y axis: the raw bitmap lands upright as it is.
    float angle = 0;
    bool swap = false;
    switch (orientation) {
        case OrientationDown: angle = 3.1415927f; break;
        case OrientationLeft: angle = -3.1415927f / 2, swap = true; break;
        case OrientationRight: angle = 3.1415927f / 2, swap = true; break;
        default: break;
    }
    const Size size = picture.size();
    // size() has the orientation applied, so a quarter turn swaps it back to the raw bitmap's
    // sides. A 400x300 bitmap recorded as right has size 300x400, and w and h become 400 and 300
    // again.
    const float w = static_cast<float>(swap ? size.height : size.width);
    const float h = static_cast<float>(swap ? size.width : size.height);
    cairo_matrix_t transform;
    // Raw pixels into the rectangle (-w/2, -h/2, w, h), turned, then moved to the canvas centre.
    cairo_matrix_init_scale(&transform, w / picture.pixelWidth(), h / picture.pixelHeight());
    cairo_matrix_t step;
    // The rotation is about the origin, so the bitmap must be centred there first. In the 400x300
    // example raw (0, 0) moves to (-200, -150), turns to (150, -200) and ends at (300, 0), the top
    // right corner.
    cairo_matrix_init_translate(&step, -w / 2.0, -h / 2.0);
    cairo_matrix_multiply(&transform, &transform, &step);
    cairo_matrix_init_rotate(&step, angle);
    cairo_matrix_multiply(&transform, &transform, &step);
    cairo_matrix_init_translate(&step, size.width / 2, size.height / 2);
    cairo_matrix_multiply(&transform, &transform, &step);
    return picture.drawnRaw(size, transform);
}

std::optional<Picture> imageByScalingNotCroppingForSize(const Picture& picture, Size target) {
    const Size size = picture.size();
    double width = target.width, height = target.height;
    if (!(size == target)) {
        const double widthFactor = target.width / size.width;
        const double heightFactor = target.height / size.height;
        // The smaller factor lets both sides fit: 4000x3000 into 1000x1000 has factors 0.25 and
        // 0.333, takes 0.25 and gives 1000x750.
        const double scale = widthFactor > heightFactor ? heightFactor : widthFactor;
        // Rounding in the product must not push a side past the target.
        width = std::min(size.width * scale, target.width);
        height = std::min(size.height * scale, target.height);
    }
    width = std::trunc(width);
    height = std::trunc(height);
    // Tested after truncation, so a very thin picture is refused: 3000x2 into 100x100 leaves a
    // height of 0.07, which becomes 0.
    if (!canvasPossible({width, height})) {
        TSRLog("could not scale image");
        return std::nullopt;
    }
    return picture.drawnInto({width, height}, {0, 0, width, height});
}

std::optional<Picture> imageByScalingAndCroppingForSize(const Picture& picture, Size target) {
    const Size size = picture.size();
    Rect drawing{0, 0, target.width, target.height};
    if (!(size == target)) {
        const double widthFactor = target.width / size.width;
        const double heightFactor = target.height / size.height;
        // The larger factor covers both sides: 4000x3000 into 1000x1000 takes 0.333 and gives
        // about 1333x1000.
        const double scale = widthFactor > heightFactor ? widthFactor : heightFactor;
        drawing.width = size.width * scale;
        drawing.height = size.height * scale;
        // Only the side with the smaller factor overflows, and half its excess goes off each end.
        // In the example x is about -167, and drawnRaw clips what lies outside the canvas.
        if (widthFactor > heightFactor)
            drawing.y = (target.height - drawing.height) * 0.5;
        else if (widthFactor < heightFactor)
            drawing.x = (target.width - drawing.width) * 0.5;
    }
    if (!canvasPossible(target)) {
        TSRLog("could not scale image");
        return std::nullopt;
    }
    return picture.drawnInto(target, drawing);
}

}  // namespace platform::image
