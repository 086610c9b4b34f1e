// Small pictures for image and camera tests: solid blocks of colour on a raster, read back by pixel.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/image/ImageEncoder.h"
#include "platform/image/Picture.h"

namespace tsrtest {

namespace img = platform::image;

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// A width × height bitmap, white, with `marker` filling the top-left block of the given size.
inline img::SurfacePtr markedSurface(int width, int height, Rgb marker, int markerWidth, int markerHeight) {
    img::SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    cairo_t* cr = cairo_create(surface.get());
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, marker.r / 255.0, marker.g / 255.0, marker.b / 255.0);
    cairo_rectangle(cr, 0, 0, markerWidth, markerHeight);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface.get());
    return surface;
}

inline Rgb pixelAt(cairo_surface_t* surface, int x, int y) {
    cairo_surface_flush(surface);
    const uint8_t* p = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface) + x * 4;
    return {p[2], p[1], p[0]};
}

// Close to the colour, as a lossy encoding leaves it.
inline bool near(Rgb a, Rgb b, int tolerance = 40) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

inline const Rgb kRed{255, 0, 0};
inline const Rgb kWhite{255, 255, 255};

// A JPEG of a marked bitmap whose raw pixels carry the EXIF orientation of `orientation`.
inline img::ImageBytes markedJpeg(int width, int height, int orientation, double quality = 0.95) {
    auto bytes = img::encodeJpeg(img::Picture::fromSurface(markedSurface(width, height, kRed, width / 4, height / 4),
                                                           orientation),
                                 quality);
    EXPECT_TRUE(bytes);
    return bytes.value_or(img::ImageBytes{});
}

inline std::shared_ptr<const img::ImageBytes> shared(img::ImageBytes bytes) {
    return std::make_shared<const img::ImageBytes>(std::move(bytes));
}

// Where the marker block lies in a bitmap: which corner is red.
inline std::string markerCorner(cairo_surface_t* surface) {
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const int dx = w / 16, dy = h / 16;
    std::string corners;
    if (near(pixelAt(surface, dx, dy), kRed)) corners += "topLeft ";
    if (near(pixelAt(surface, w - 1 - dx, dy), kRed)) corners += "topRight ";
    if (near(pixelAt(surface, dx, h - 1 - dy), kRed)) corners += "bottomLeft ";
    if (near(pixelAt(surface, w - 1 - dx, h - 1 - dy), kRed)) corners += "bottomRight ";
    if (!corners.empty()) corners.pop_back();
    return corners;
}

}  // namespace tsrtest
