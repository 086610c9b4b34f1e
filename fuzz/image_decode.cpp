// Picture files (from the photo library, the picker or the page): whatever the bytes, reading
// never crashes and never takes memory past the size limit; a picture that opens has a size within
// the limits, and its bitmap, when it decodes, has exactly that size. Its metadata reads or fails
// cleanly.
#include <cairo.h>

#include "FuzzCheck.h"
#include "platform/image/BitmapSource.h"
#include "platform/image/ImageMetadata.h"
#include "platform/image/Picture.h"

using namespace platform::image;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto bytes = std::make_shared<const ImageBytes>(data, data + size);
    std::string error;
    (void)readImageProperties(*bytes, &error);
    (void)exifOrientationOfTiff(data, size);

    auto picture = Picture::decode(bytes, &error);
    if (!picture) {
        FUZZ_CHECK(!error.empty(), "a picture refused without a reason");
        return 0;
    }
    const int w = picture->pixelWidth(), h = picture->pixelHeight();
    FUZZ_CHECK(w > 0 && h > 0 && w <= BitmapSource::kMaxSide && h <= BitmapSource::kMaxSide &&
                   static_cast<long long>(w) * h <= BitmapSource::kMaxPixels,
               "a %d x %d picture was opened", w, h);
    error.clear();
    auto bitmap = picture->rawBitmap(&error);
    if (!bitmap) {
        FUZZ_CHECK(!error.empty(), "a bitmap refused without a reason");
        return 0;
    }
    FUZZ_CHECK(cairo_image_surface_get_width(bitmap.get()) == w && cairo_image_surface_get_height(bitmap.get()) == h,
               "bitmap %d x %d for a %d x %d picture", cairo_image_surface_get_width(bitmap.get()),
               cairo_image_surface_get_height(bitmap.get()), w, h);
    return 0;
}
