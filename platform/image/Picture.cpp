#include "platform/image/Picture.h"

#include <algorithm>
#include <cmath>

#include "platform/image/BitmapSource.h"

namespace platform::image {
namespace {

// EXIF's numbers 1 to 8 and the platform's codes name the same eight orientations differently:
// EXIF 1 is up (0), 3 down (1), 8 left (2: the bitmap needs a quarter turn counter-clockwise),
// 6 right (3: a quarter turn clockwise), and 2, 4, 5, 7 the mirrored forms (4 to 7).
constexpr int kCodeOfExif[9] = {OrientationUp, OrientationUp, OrientationUpMirrored, OrientationDown,
                                OrientationDownMirrored, OrientationLeftMirrored, OrientationRight,
                                OrientationRightMirrored, OrientationLeft};

cairo_matrix_t multiply(const cairo_matrix_t& first, const cairo_matrix_t& then) {
    cairo_matrix_t result;
    cairo_matrix_multiply(&result, &first, &then);
    return result;
}

// The axis-aligned box of a rectangle moved by a transform (quarter turns keep rectangles).
Rect mapped(const cairo_matrix_t& m, Rect r) {
    double xs[4] = {r.x, r.x + r.width, r.x, r.x + r.width};
    double ys[4] = {r.y, r.y, r.y + r.height, r.y + r.height};
    for (int i = 0; i < 4; ++i) cairo_matrix_transform_point(&m, &xs[i], &ys[i]);
    const double x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
    const double y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect intersect(Rect a, Rect b) {
    const double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const double x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    return {x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)};
}

// Pixels of a canvas of `points`: fractions of a point still get a pixel.
int canvasPixels(double points) { return std::max(1, static_cast<int>(std::ceil(points - 1e-9))); }

// Sines and cosines of quarter turns computed from a single-precision angle miss 0 and 1 by a hair;
// snapping them keeps quarter turns exact pixel moves.
double snap(double v) {
    for (double exact : {-1.0, 0.0, 1.0})
        if (std::fabs(v - exact) < 1e-6) return exact;
    return v;
}

}  // namespace

int orientationFromExif(long exif) { return exif >= 1 && exif <= 8 ? kCodeOfExif[exif] : OrientationUp; }

int exifFromOrientation(int orientation) {
    for (int exif = 1; exif <= 8; ++exif)
        if (kCodeOfExif[exif] == orientation) return exif;
    return 1;
}

bool orientationSwapsSides(int orientation) {
    return orientation == OrientationLeft || orientation == OrientationRight || orientation == OrientationLeftMirrored ||
           orientation == OrientationRightMirrored;
}

std::optional<Picture> Picture::decode(std::shared_ptr<const ImageBytes> bytes, std::string* error) {
    auto source = BitmapSource::open(std::move(bytes), error);
    if (!source) return std::nullopt;
    Picture picture;
    picture.orientation_ = orientationFromExif(source->exifOrientation());
    picture.rawWidth_ = source->width();
    picture.rawHeight_ = source->height();
    picture.content_ = {0, 0, static_cast<double>(picture.rawWidth_), static_cast<double>(picture.rawHeight_)};
    const bool swap = orientationSwapsSides(picture.orientation_);
    picture.size_ = {static_cast<double>(swap ? picture.rawHeight_ : picture.rawWidth_),
                     static_cast<double>(swap ? picture.rawWidth_ : picture.rawHeight_)};
    picture.source_ = std::move(source);
    return picture;
}

Picture Picture::fromSurface(SurfacePtr surface, int orientation) {
    Picture picture;
    picture.source_ = BitmapSource::ofSurface(std::move(surface));
    picture.orientation_ = orientation;
    picture.rawWidth_ = picture.source_->width();
    picture.rawHeight_ = picture.source_->height();
    picture.content_ = {0, 0, static_cast<double>(picture.rawWidth_), static_cast<double>(picture.rawHeight_)};
    const bool swap = orientationSwapsSides(orientation);
    picture.size_ = {static_cast<double>(swap ? picture.rawHeight_ : picture.rawWidth_),
                     static_cast<double>(swap ? picture.rawWidth_ : picture.rawHeight_)};
    return picture;
}

cairo_matrix_t Picture::orientationTransform() const {
    const double w = rawWidth_, h = rawHeight_;
    // Each orientation as where a raw pixel (x, y) lands in the upright picture.
    switch (orientation_) {
        case OrientationDown: return {-1, 0, 0, -1, w, h};
        case OrientationLeft: return {0, -1, 1, 0, 0, w};           // (y, w - x)
        case OrientationRight: return {0, 1, -1, 0, h, 0};          // (h - y, x)
        case OrientationUpMirrored: return {-1, 0, 0, 1, w, 0};     // (w - x, y)
        case OrientationDownMirrored: return {1, 0, 0, -1, 0, h};   // (x, h - y)
        case OrientationLeftMirrored: return {0, 1, 1, 0, 0, 0};    // (y, x)
        case OrientationRightMirrored: return {0, -1, -1, 0, h, w};  // (h - y, w - x)
        default: return {1, 0, 0, 1, 0, 0};
    }
}

Picture Picture::drawnRaw(Size canvas, const cairo_matrix_t& transform) const {
    cairo_matrix_t t = transform;
    t.xx = snap(t.xx), t.yx = snap(t.yx), t.xy = snap(t.xy), t.yy = snap(t.yy);
    Picture result;
    result.source_ = source_;
    result.size_ = canvas;
    result.orientation_ = OrientationUp;
    result.rawWidth_ = canvasPixels(canvas.width);
    result.rawHeight_ = canvasPixels(canvas.height);
    result.fromSource_ = multiply(fromSource_, t);
    result.content_ = intersect(mapped(t, content_), {0, 0, canvas.width, canvas.height});
    result.drawn_ = true;
    return result;
}

Picture Picture::drawnInto(Size canvas, Rect rect) const {
    cairo_matrix_t place;
    cairo_matrix_init(&place, rect.width / size_.width, 0, 0, rect.height / size_.height, rect.x, rect.y);
    return drawnRaw(canvas, multiply(orientationTransform(), place));
}

SurfacePtr Picture::rawBitmap(std::string* error) const {
    if (!source_) {
        if (error) *error = "No picture";
        return nullptr;
    }
    if (!drawn_) return source_->bitmap(1.0, error);
    if (auto refused = refuseSize(rawWidth_, rawHeight_)) {
        if (error) *error = *refused;
        return nullptr;
    }
    // How many source pixels one canvas pixel needs, along each source axis.
    const double scaleX = std::hypot(fromSource_.xx, fromSource_.yx);
    const double scaleY = std::hypot(fromSource_.xy, fromSource_.yy);
    SurfacePtr bitmap = source_->bitmap(std::max(scaleX, scaleY), error);
    if (!bitmap) return nullptr;
    const int decodedWidth = cairo_image_surface_get_width(bitmap.get());
    const int decodedHeight = cairo_image_surface_get_height(bitmap.get());

    SurfacePtr canvas(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, rawWidth_, rawHeight_));
    if (cairo_surface_status(canvas.get()) != CAIRO_STATUS_SUCCESS) {
        if (error) *error = "Out of memory for the canvas";
        return nullptr;
    }
    // Canvas points to decoded pixels: undo the drawing, then the decoder's own scale.
    cairo_matrix_t toSource = fromSource_;
    if (cairo_matrix_invert(&toSource) != CAIRO_STATUS_SUCCESS) return canvas;  // drawn into nothing
    cairo_matrix_t toDecoded;
    cairo_matrix_init_scale(&toDecoded, static_cast<double>(decodedWidth) / source_->width(),
                            static_cast<double>(decodedHeight) / source_->height());
    cairo_matrix_t patternMatrix = multiply(toSource, toDecoded);

    cairo_t* cr = cairo_create(canvas.get());
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(bitmap.get());
    cairo_pattern_set_matrix(pattern, &patternMatrix);
    // Edge pixels repeat outward; the clip to where the bitmap lands keeps the edges sharp.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    const bool wholePixels = std::fabs(std::fabs(patternMatrix.xx) + std::fabs(patternMatrix.xy) - 1) < 1e-9 &&
                             std::fabs(std::fabs(patternMatrix.yx) + std::fabs(patternMatrix.yy) - 1) < 1e-9 &&
                             patternMatrix.x0 == std::floor(patternMatrix.x0) &&
                             patternMatrix.y0 == std::floor(patternMatrix.y0);
    // Shrinking averages every source pixel (GOOD is a box filter there); enlarging is bilinear.
    cairo_pattern_set_filter(pattern, wholePixels ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    cairo_set_source(cr, pattern);
    cairo_rectangle(cr, content_.x, content_.y, content_.width, content_.height);
    cairo_fill(cr);
    cairo_pattern_destroy(pattern);
    cairo_destroy(cr);
    cairo_surface_flush(canvas.get());
    return canvas;
}

SurfacePtr Picture::uprightBitmap(std::string* error) const {
    if (orientation_ == OrientationUp) return rawBitmap(error);
    return drawnInto(size_, {0, 0, size_.width, size_.height}).rawBitmap(error);
}

}  // namespace platform::image
