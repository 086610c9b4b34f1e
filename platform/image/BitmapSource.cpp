/*
 * Turns JPEG or PNG bytes, or a ready surface, into Cairo bitmaps. open() picks the format by the
 * first bytes, reads the header and turns away unfit sizes; bitmap() decodes later, at a scale
 * chosen for a JPEG, and keeps the last result under mutex_ for further calls. libjpeg's errors
 * come back by longjmp and libpng's by return value, and both end as null with a text. Size,
 * format and bytes are set while the source is made and only read afterwards, so they need no
 * lock.
 */
#include "platform/image/BitmapSource.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

#include "platform/image/ImageMetadata.h"

// Both decoders are asked for blue, green, red, alpha in byte order, which equals Cairo's native
// 32-bit pixel only on a little-endian machine; elsewhere the channels would be swapped.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "Cairo's ARGB32 is read as BGRA bytes here");

namespace platform::image {
namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// The size is tested before the bytes are touched. A match only selects the decoder, whose header
// reading may still fail.
bool isJpeg(const ImageBytes& bytes) { return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF; }
bool isPng(const ImageBytes& bytes) { return bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature, 8) == 0; }

// libjpeg reports errors by calling error_exit, which must not return: it jumps back to the
// decoder, whose frame holds nothing that needs destroying.
struct JpegErrors {
    // Must stay the first member: libjpeg is given a pointer to it, and the handlers cast that
    // pointer back to the whole struct.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool truncated;
};

// The text is formatted before the jump, because the landing code destroys cinfo before it reports
// the message.
void jpegErrorExit(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings go nowhere, except that data ending early is remembered: the decoder would fill the
// rest with grey and call it a picture.
void jpegEmitMessage(j_common_ptr cinfo, int level) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    // Negative levels are warnings, and msg_code tells which one. The flag is read once decoding
    // has finished; other warnings leave the picture accepted.
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) errors->truncated = true;
}

struct JpegHeader {
    int width = 0;
    int height = 0;
    long exifOrientation = 1;
};

// Reads a JPEG's header (and its EXIF segment); false with the reason in `error`.
bool readJpegHeader(const ImageBytes& bytes, JpegHeader& header, std::string& error) {
    jpeg_decompress_struct cinfo;
    JpegErrors errors{};
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegErrorExit;
    errors.manager.emit_message = jpegEmitMessage;
    // setjmp returns 0 at first and 1 when jpegErrorExit() jumps back. It has to come before the
    // first libjpeg call that can fail, or the jump would have no valid target.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        error = std::string("Not a readable JPEG: ") + errors.message;
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    // libjpeg skips APP1 segments unless told to keep them, so this must precede
    // jpeg_read_header(). 0xFFFF covers the longest segment a JPEG can hold.
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    header.width = static_cast<int>(cinfo.image_width);
    header.height = static_cast<int>(cinfo.image_height);
    for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker; marker = marker->next) {
        // APP1 also carries other kinds of data, so the six-byte mark is compared. The TIFF data
        // begins right after it, and the length test leaves at least one byte there. The first
        // match ends the search.
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length > 6 && std::memcmp(marker->data, "Exif\0\0", 6) == 0) {
            header.exifOrientation = exifOrientationOfTiff(marker->data + 6, marker->data_length - 6);
            break;
        }
    }
    // The saved markers belong to cinfo and go with it, so everything needed has been copied out
    // by now.
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// Adobe's CMYK JPEGs store the inks inverted; others plainly.
void cmykRowToBgra(const uint8_t* in, uint8_t* out, int width, bool inverted) {
    for (int x = 0; x < width; ++x, in += 4, out += 4) {
        int c = in[0], m = in[1], y = in[2], k = in[3];
        // After this step 255 means no ink in either case. Each colour is then dimmed by black:
        // plain inks c = 0 and k = 55 become 255 and 200, giving red 255 * 200 / 255 = 200.
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        out[0] = static_cast<uint8_t>(y * k / 255);
        out[1] = static_cast<uint8_t>(m * k / 255);
        out[2] = static_cast<uint8_t>(c * k / 255);
        out[3] = 255;
    }
}

}  // namespace

// An empty result means the size is accepted. The sides are tested before the product, so it is
// only computed for sides up to 32767 and cannot overflow. 20000 x 5000 is exactly the limit and
// passes; 32767 x 32767 is within the side limit but has too many pixels.
std::optional<std::string> refuseSize(long long width, long long height) {
    if (width <= 0 || height <= 0) return std::string("The picture has no pixels");
    if (width > BitmapSource::kMaxSide || height > BitmapSource::kMaxSide || width * height > BitmapSource::kMaxPixels)
        return "The picture is too large (" + std::to_string(width) + " x " + std::to_string(height) + " pixels)";
    return std::nullopt;
}

// An empty reason stands for success throughout, so each failing branch must set a text. `error`
// may be null. The sizes kept are the stored ones, with the EXIF orientation not applied.
std::shared_ptr<BitmapSource> BitmapSource::open(std::shared_ptr<const ImageBytes> bytes, std::string* error) {
    std::string reason;
    auto source = std::make_shared<BitmapSource>();
    if (!bytes || bytes->empty()) {
        reason = "No picture data";
    } else if (isJpeg(*bytes)) {
        JpegHeader header;
        if (readJpegHeader(*bytes, header, reason)) {
            source->format_ = Format::Jpeg;
            source->width_ = header.width;
            source->height_ = header.height;
            source->exifOrientation_ = header.exifOrientation;
        }
    } else if (isPng(*bytes)) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (png_image_begin_read_from_memory(&image, bytes->data(), bytes->size())) {
            source->format_ = Format::Png;
            source->width_ = static_cast<int>(image.width);
            source->height_ = static_cast<int>(image.height);
        } else {
            reason = std::string("Not a readable PNG: ") + image.message;
        }
        // Frees what the header reading allocated; decodePng() begins again from the bytes.
        png_image_free(&image);
    } else {
        reason = "Not a JPEG or PNG picture";
    }
    if (reason.empty()) {
        if (auto refused = refuseSize(source->width_, source->height_)) reason = *refused;
    }
    if (!reason.empty()) {
        if (error) *error = reason;
        return nullptr;
    }
    // The encoded bytes stay with the source, since a later call may need a decode at a larger
    // scale.
    source->bytes_ = std::move(bytes);
    return source;
}

std::shared_ptr<BitmapSource> BitmapSource::ofSurface(SurfacePtr surface) {
    auto source = std::make_shared<BitmapSource>();
    source->width_ = cairo_image_surface_get_width(surface.get());
    source->height_ = cairo_image_surface_get_height(surface.get());
    source->cached_ = std::move(surface);
    // 8 stands for 8/8, full size. The format remains Memory, so bitmap() always answers from
    // cached_ and never reaches a decoder.
    source->cachedScale_ = 8;
    return source;
}

SurfacePtr BitmapSource::bitmap(double minScale, std::string* error) const {
    int scale = 8;
    if (format_ == Format::Jpeg) {
        // The smallest n/8 that still covers the asked scale, with room for rounding.
        while (scale > 1 && static_cast<double>(scale - 1) / 8.0 >= minScale - 1e-9) --scale;
    }
    // Held through the decode, so threads asking at the same time wait and then share one result
    // instead of each decoding.
    std::lock_guard lock(mutex_);
    // A larger cached bitmap also serves a smaller request, so the result may exceed the asked
    // scale. The caller gets a reference to the same surface, not a copy: drawing into it would
    // change what later callers see.
    if (cached_ && (format_ == Format::Memory || cachedScale_ >= scale))
        return SurfacePtr(cairo_surface_reference(cached_.get()));
    std::string reason;
    SurfacePtr decoded = format_ == Format::Jpeg ? decodeJpeg(scale, &reason) : decodePng(&reason);
    if (!decoded) {
        if (error) *error = reason;
        return nullptr;
    }
    // The cache takes a reference of its own beside the caller's. A failed decode returns earlier,
    // leaving the former bitmap in place and the next call free to try again.
    cached_.reset(cairo_surface_reference(decoded.get()));
    cachedScale_ = scale;
    return decoded;
}

SurfacePtr BitmapSource::decodeJpeg(int scaleNum, std::string* error) const {
    jpeg_decompress_struct cinfo;
    JpegErrors errors{};
    // Set after setjmp and read after the jump: volatile, or the jump may bring back their
    // values from before they were set (an optimised build kept them in registers and leaked the
    // bitmap of every damaged JPEG).
    cairo_surface_t* volatile surface = nullptr;
    uint8_t* volatile cmykRow = nullptr;
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegErrorExit;
    errors.manager.emit_message = jpegEmitMessage;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        if (surface) cairo_surface_destroy(surface);
        delete[] cmykRow;
        if (error) *error = std::string("The JPEG data is damaged: ") + errors.message;
        return nullptr;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes_->data(), static_cast<unsigned long>(bytes_->size()));
    jpeg_read_header(&cinfo, TRUE);
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    const bool inverted = cinfo.saw_Adobe_marker;
    // libjpeg does not turn CMYK into RGB, so those files are read as four inks and converted row
    // by row; others come out directly in Cairo's byte order.
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    cinfo.scale_num = static_cast<unsigned>(scaleNum);
    cinfo.scale_denom = 8;
    cinfo.dct_method = JDCT_ISLOW;
    // Works out the scaled size, rounded up: 1001 pixels at 3/8 give 376. The surface must use
    // these numbers, not the header's.
    jpeg_calc_output_dimensions(&cinfo);
    if (refuseSize(cinfo.output_width, cinfo.output_height)) {
        jpeg_destroy_decompress(&cinfo);
        if (error) *error = "The JPEG is too large";
        return nullptr;
    }
    jpeg_start_decompress(&cinfo);
    const int width = static_cast<int>(cinfo.output_width);
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, static_cast<int>(cinfo.output_height));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        jpeg_destroy_decompress(&cinfo);
        cairo_surface_destroy(surface);
        if (error) *error = "Out of memory for the picture";
        return nullptr;
    }
    // Cairo asks for a flush before its pixels are touched directly and for mark_dirty afterwards.
    cairo_surface_flush(surface);
    uint8_t* pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    if (cmyk) cmykRow = new uint8_t[static_cast<size_t>(width) * 4];
    while (cinfo.output_scanline < cinfo.output_height) {
        // The stride may exceed width * 4. The row is found before reading, because
        // jpeg_read_scanlines() moves output_scanline on.
        uint8_t* row = pixels + static_cast<size_t>(cinfo.output_scanline) * stride;
        JSAMPROW target = cmyk ? cmykRow : row;
        jpeg_read_scanlines(&cinfo, &target, 1);
        if (cmyk) cmykRowToBgra(cmykRow, row, width, inverted);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    delete[] cmykRow;
    // Tested only after the last libjpeg call, so a warning raised at any point of the decode
    // counts.
    if (errors.truncated) {
        cairo_surface_destroy(surface);
        if (error) *error = "The JPEG data ends early";
        return nullptr;
    }
    cairo_surface_mark_dirty(surface);
    return SurfacePtr(surface);
}

SurfacePtr BitmapSource::decodePng(std::string* error) const {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes_->data(), bytes_->size())) {
        if (error) *error = std::string("Not a readable PNG: ") + image.message;
        png_image_free(&image);
        return nullptr;
    }
    // Makes libpng convert whatever the file holds, palette or grey or 16-bit, to four 8-bit
    // channels, so the stride in bytes is also the stride in components that it expects.
    image.format = PNG_FORMAT_BGRA;
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(image.width),
                                                  static_cast<int>(image.height)));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        png_image_free(&image);
        if (error) *error = "Out of memory for the picture";
        return nullptr;
    }
    cairo_surface_flush(surface.get());
    uint8_t* pixels = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    if (!png_image_finish_read(&image, nullptr, pixels, stride, nullptr)) {
        if (error) *error = std::string("The PNG data is damaged: ") + image.message;
        png_image_free(&image);
        return nullptr;
    }
    // Cairo keeps colours multiplied by alpha.
    for (uint32_t y = 0; y < image.height; ++y) {
        uint8_t* p = pixels + static_cast<size_t>(y) * stride;
        for (uint32_t x = 0; x < image.width; ++x, p += 4) {
            const unsigned a = p[3];
            if (a == 255) continue;
            // Adding 127 rounds to the nearest: 201 at alpha 128 gives (25728 + 127) / 255 = 101,
            // where plain division would give 100. Alpha 0 turns the colour to 0, and opaque
            // pixels were skipped since they would not change.
            for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((p[c] * a + 127) / 255);
        }
    }
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

}  // namespace platform::image
