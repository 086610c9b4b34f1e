/*
 * Turns a picture's Cairo bitmap into JPEG or PNG bytes in memory. The JPEG path compresses the
 * raw bitmap with libjpeg and then has withExifOrientation record the turn, while the PNG path
 * starts from the upright bitmap and undoes Cairo's alpha multiplication before libpng sees it.
 * Failures come back as nullopt with a reason; libjpeg's own errors get there by a long jump out
 * of the library.
 */
#include "platform/image/ImageEncoder.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "platform/image/ImageMetadata.h"

namespace platform::image {
namespace {

// libjpeg only knows the manager, and jpegErrorExit casts that pointer back to the whole struct,
// so manager must stay the first member.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit does not return. The message is formatted before the jump,
// while cinfo still holds the error's details.
void jpegErrorExit(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

// Compresses BGRX rows; false with the reason in `error`. Nothing in this frame needs destroying
// when libjpeg jumps back.
bool compress(const uint8_t* pixels, int width, int height, int stride, int quality, unsigned char** out,
              unsigned long* outSize, std::string& error) {
    jpeg_compress_struct cinfo;
    JpegErrors errors{};
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegErrorExit;
    // The jump target must be set before the first libjpeg call that can fail. A failure lands
    // here with a nonzero value and the message already filled in.
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&cinfo);
        error = std::string("Cannot encode the JPEG: ") + errors.message;
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, outSize);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 4;
    // The fourth byte of each pixel is skipped, not blended. As the colours are premultiplied,
    // transparent areas come out as if laid over black.
    cinfo.in_color_space = JCS_EXT_BGRX;
    // The defaults depend on the input colour space, so that is set first; they also set a
    // quality, so jpeg_set_quality has to follow.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // jpeg_write_scanlines advances next_scanline itself. Rows are found by stride, which may be
    // longer than width * 4.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(pixels + static_cast<size_t>(cinfo.next_scanline) * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

std::optional<ImageBytes> encodeJpeg(const Picture& picture, double quality, std::string* error) {
    std::string reason;
    SurfacePtr bitmap = picture.rawBitmap(&reason);
    if (!bitmap) {
        if (error) *error = reason;
        return std::nullopt;
    }
    // Cairo may hold pending drawing, which must reach memory before the pixels are read directly.
    cairo_surface_flush(bitmap.get());
    // NaN and infinities count as full quality, other values are clamped to 0 to 1: 0.85 gives 85
    // and 3.0 gives 100.
    const int q = static_cast<int>(std::lround(std::clamp(std::isfinite(quality) ? quality : 1.0, 0.0, 1.0) * 100));
    // A null buffer of size 0 makes jpeg_mem_dest allocate its own with malloc, hence std::free
    // once the bytes are copied.
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    const bool done = compress(cairo_image_surface_get_data(bitmap.get()), cairo_image_surface_get_width(bitmap.get()),
                               cairo_image_surface_get_height(bitmap.get()),
                               cairo_image_surface_get_stride(bitmap.get()), q, &out, &outSize, reason);
    std::optional<ImageBytes> bytes;
    if (done) bytes.emplace(out, out + outSize);
    std::free(out);
    // The pixels were written unturned, so viewers need the tag: OrientationRight is stored as
    // EXIF 6. If the tag cannot be written the whole encoding fails, since the picture would show
    // turned.
    if (bytes && picture.orientation() != OrientationUp)
        bytes = withExifOrientation(*bytes, exifFromOrientation(picture.orientation()), &reason);
    if (!bytes && error) *error = reason;
    return bytes;
}

std::optional<ImageBytes> encodePng(const Picture& picture, std::string* error) {
    std::string reason;
    SurfacePtr bitmap = picture.uprightBitmap(&reason);
    if (!bitmap) {
        if (error) *error = reason;
        return std::nullopt;
    }
    cairo_surface_flush(bitmap.get());
    const int width = cairo_image_surface_get_width(bitmap.get());
    const int height = cairo_image_surface_get_height(bitmap.get());
    const int stride = cairo_image_surface_get_stride(bitmap.get());
    // RGB24 surfaces leave the fourth byte undefined, so it must not be read as alpha.
    const bool opaque = cairo_image_surface_get_format(bitmap.get()) == CAIRO_FORMAT_RGB24;
    const uint8_t* pixels = cairo_image_surface_get_data(bitmap.get());
    // PNG keeps colours apart from alpha; Cairo multiplies them.
    std::vector<uint8_t> straight(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = pixels + static_cast<size_t>(y) * stride;
        uint8_t* out = straight.data() + static_cast<size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x, in += 4, out += 4) {
            const unsigned a = opaque ? 255 : in[3];
            // Adding a / 2 rounds to nearest: colour 64 at alpha 128 gives (16320 + 64) / 128 =
            // 128. Alpha 0 would divide by zero and has no colour to recover; the cap covers a
            // colour above its alpha.
            for (int c = 0; c < 3; ++c) out[c] = a == 0 ? 0 : static_cast<uint8_t>(std::min(255u, (in[c] * 255 + a / 2) / a));
            out[3] = static_cast<uint8_t>(a);
        }
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    // With no buffer this call only reports the size needed; the second call writes.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, straight.data(), width * 4, nullptr)) {
        if (error) *error = std::string("Cannot encode the PNG: ") + image.message;
        return std::nullopt;
    }
    ImageBytes bytes(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, straight.data(), width * 4, nullptr)) {
        if (error) *error = std::string("Cannot encode the PNG: ") + image.message;
        return std::nullopt;
    }
    // The second call sets size to the bytes actually written.
    bytes.resize(size);
    return bytes;
}

}  // namespace platform::image
