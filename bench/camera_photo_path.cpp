// The camera's photo path as one process, for timing against other tools from outside:
//   camera_photo_path IN.jpg OUT.jpg   upright, fitted into 1024 × 1024, JPEG quality 50, to a file
//   camera_photo_path --make OUT.jpg   writes a 4000 × 3000 test photo stored sideways (EXIF 6)
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "platform/image/CropScaleOrientation.h"
#include "platform/image/ImageEncoder.h"

namespace img = platform::image;

namespace {

// Draws the photo, encodes it and returns the process exit code: 0 when written, 1 when encoding
// or writing fails.
int make(const char* path) {
    // The raw bitmap is 4000 × 3000; a viewer turns it a quarter clockwise.
    img::SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 4000, 3000));
    cairo_t* cr = cairo_create(surface.get());
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 4000, 3000);
    cairo_pattern_add_color_stop_rgb(sky, 0, 0.2, 0.4, 0.8);
    cairo_pattern_add_color_stop_rgb(sky, 1, 0.9, 0.7, 0.3);
    cairo_set_source(cr, sky);
    cairo_paint(cr);
    // The context holds its own reference to the pattern, so this only gives up ours.
    cairo_pattern_destroy(sky);
    // A fixed seed, so repeated runs of the same build draw the same circles and noise.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < 400; ++i) {
        cairo_set_source_rgba(cr, unit(random), unit(random), unit(random), 0.6);
        cairo_arc(cr, unit(random) * 4000, unit(random) * 3000, 20 + unit(random) * 200, 0, 2 * M_PI);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    // Sensor noise, so the encoder has detail to keep.
    cairo_surface_flush(surface.get());
    // Direct pixel access has to sit between the flush above, which finishes pending drawing, and
    // the mark_dirty below, which tells cairo the pixels changed.
    uint8_t* pixels = cairo_image_surface_get_data(surface.get());
    std::normal_distribution<double> noise(0, 6);
    // RGB24 takes 4 bytes a pixel and a row is 16000 bytes without padding, so the bitmap can be
    // walked as one flat array. Byte 3 of each pixel is the unused one on little-endian machines.
    // The clamp keeps 250 + 10 at 255 instead of wrapping to 4.
    for (size_t i = 0; i < size_t{4000} * 3000 * 4; ++i)
        if (i % 4 != 3) pixels[i] = static_cast<uint8_t>(std::clamp(pixels[i] + noise(random), 0.0, 255.0));
    cairo_surface_mark_dirty(surface.get());
    auto bytes = img::encodeJpeg(img::Picture::fromSurface(std::move(surface), img::OrientationRight), 0.9);
    return bytes && g_file_set_contents(path, reinterpret_cast<const char*>(bytes->data()),
                                        static_cast<gssize>(bytes->size()), nullptr)
               ? 0
               : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Tested first because this form also has three arguments; otherwise "--make" would be taken
    // for the input path.
    if (argc == 3 && std::string(argv[1]) == "--make") return make(argv[2]);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IN.jpg OUT.jpg | --make OUT.jpg\n", argv[0]);
        return 2;
    }
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(argv[1], &contents, &length, nullptr)) return 1;
    // Copies the file into shared storage, so the GLib buffer can be freed right away.
    auto bytes = std::make_shared<const img::ImageBytes>(contents, contents + length);
    g_free(contents);
    std::string error;
    auto picture = img::Picture::decode(bytes, &error);
    if (!picture) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    auto upright = img::imageCorrectedForCaptureOrientation(*picture);
    // The test photo is 3000 × 4000 once upright, so it fits as 768 × 1024. If scaling gives no
    // picture, the upright one is encoded at its full size.
    auto fitted = img::imageByScalingNotCroppingForSize(upright, {1024, 1024});
    auto out = img::encodeJpeg(fitted ? *fitted : upright, 0.5f, &error);
    if (!out) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return g_file_set_contents(argv[2], reinterpret_cast<const char*>(out->data()), static_cast<gssize>(out->size()),
                               nullptr)
               ? 0
               : 1;
}
