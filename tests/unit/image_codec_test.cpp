// Decoding, encoding and metadata of pictures, and what damaged or oversized input gives.
#include <gtest/gtest.h>

#include <cstring>

#include "image_fixture.h"
#include "platform/image/BitmapSource.h"
#include "platform/image/ImageMetadata.h"

using namespace tsrtest;

namespace {

// Builds sound, damaged and oversized pictures in memory and checks what the codec makes of them.
// The helpers write PNG chunks with valid checksums or patch single bytes of a real JPEG, so that
// an input is wrong in one chosen place and the decoder gets as far as that place. One helper
// folds decoding and fetching the pixels into a single error text, which the table of bad inputs
// is matched against. The other tests send pictures and metadata through the encoder or the merge
// and read them back.
uint32_t crc32Of(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // The bracket is all ones when the lowest bit is set and zero otherwise, so the polynomial
        // is mixed in only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG chunk with a sound CRC.
void appendChunk(img::ImageBytes& out, const char* type, const img::ImageBytes& data) {
    auto be32 = [&](uint32_t v) {
        // Highest byte first, as PNG stores its numbers: 30000 is 0x7530 and comes out as 00 00 75
        // 30.
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
    };
    be32(static_cast<uint32_t>(data.size()));
    // The checksum covers the type and the data but not the length, so the start is noted after
    // the length is written.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    // The checksum is worked out before be32 runs, so it reads the buffer before the four new
    // bytes can move it.
    be32(crc32Of(out.data() + start, out.size() - start));
}

// The header may claim any size while the data stays at four bytes. A test can so offer a huge
// picture without allocating one, and the refusal has to come from the claimed size.
img::ImageBytes pngWithHeader(uint32_t width, uint32_t height) {
    img::ImageBytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    img::ImageBytes ihdr;
    for (uint32_t v : {width, height})
        for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<uint8_t>(v >> s));
    // Completes the 13 bytes of an IHDR: 8 bits per sample, colour type 2 (RGB), then compression,
    // filter and interlace methods, all 0.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    appendChunk(out, "IHDR", ihdr);
    appendChunk(out, "IDAT", {0x78, 0x9c, 0x03, 0x00});
    appendChunk(out, "IEND", {});
    return out;
}

// A JPEG whose frame header claims another size.
img::ImageBytes jpegClaiming(uint16_t width, uint16_t height) {
    img::ImageBytes bytes = markedJpeg(16, 16, img::OrientationUp);
    // The bound keeps the last patched byte, i + 8, inside the buffer.
    for (size_t i = 0; i + 8 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) {
            // The marker is followed by two length bytes and one precision byte, so the height
            // sits at offsets 5 and 6 and the width after it. Height comes first in JPEG.
            bytes[i + 5] = static_cast<uint8_t>(height >> 8), bytes[i + 6] = static_cast<uint8_t>(height);
            bytes[i + 7] = static_cast<uint8_t>(width >> 8), bytes[i + 8] = static_cast<uint8_t>(width);
            break;
        }
    }
    return bytes;
}

// What decoding the bytes and asking for the pixels gives: "" when fine, else the error.
std::string decodeError(img::ImageBytes bytes) {
    std::string error;
    auto picture = img::Picture::decode(shared(std::move(bytes)), &error);
    // Both steps count, since damage in the pixel data may only come to light when the bitmap is
    // asked for.
    if (picture && picture->rawBitmap(&error)) return "";
    // A failure that left no text gets one here, otherwise it would look like success, which is
    // the empty string.
    return error.empty() ? "failed without a reason" : error;
}

TEST(ImageCodec, DamagedAndOversizedInputIsRefusedWithAReason) {
    const img::ImageBytes good = markedJpeg(64, 48, img::OrientationUp);
    // Cut halfway through the scan data (after the SOS marker).
    size_t sos = 0;
    for (size_t i = 0; i + 1 < good.size() && !sos; ++i)
        if (good[i] == 0xFF && good[i + 1] == 0xDA) sos = i;
    // The cut lies midway between the marker and the end: with the marker at 600 of 1000 bytes,
    // 800 are kept. The headers stay whole and only pixel data is missing.
    img::ImageBytes truncated(good.begin(), good.begin() + static_cast<long>((sos + good.size()) / 2));
    img::ImageBytes corrupt = good;
    // The last two bytes are spared, so the file still ends as it did and the damage is confined
    // to what lies before.
    for (size_t i = corrupt.size() / 2; i < corrupt.size() - 2; ++i) corrupt[i] = 0xFF;  // markers only
    img::ImageBytes png = *img::encodePng(img::Picture::fromSurface(markedSurface(8, 8, kRed, 2, 2)));
    img::ImageBytes badCrc = png;
    // 8 bytes of signature, 4 of length, 4 of type and 13 of data come first, which puts the CRC
    // at offset 29.
    badCrc[29] ^= 0x55;  // the IHDR chunk's CRC
    img::ImageBytes badData = png;
    // Counted from the end, IEND takes 12 bytes and the CRC of IDAT 4, so this hits the last four
    // bytes of the IDAT data.
    badData[png.size() - 20] ^= 0x55;  // inside IDAT
    struct Case {
        const char* name;
        img::ImageBytes bytes;
        const char* errorPart;
    } cases[] = {
        {"truncated JPEG", truncated, "ends early"},
        {"corrupt JPEG", corrupt, "JPEG"},
        {"PNG with a bad CRC", badCrc, "PNG"},
        {"PNG with damaged data", badData, "PNG"},
        {"30000 x 30000 JPEG", jpegClaiming(30000, 30000), "too large"},
        {"30000 x 30000 PNG", pngWithHeader(30000, 30000), "too large"},
        {"not a picture", img::ImageBytes{'h', 'e', 'l', 'l', 'o'}, "Not a JPEG or PNG"},
        {"nothing", img::ImageBytes{}, "No picture data"},
    };
    // The undamaged originals must pass, or the failures below would say nothing about the damage.
    EXPECT_EQ(decodeError(good), "");
    EXPECT_EQ(decodeError(png), "");
    for (auto& c : cases) {
        const std::string error = decodeError(c.bytes);
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.name << ": " << error;
    }
}

TEST(ImageCodec, PngKeepsAlphaAndJpegKeepsItsOrientationTag) {
    // Cairo clears a new image surface, so each pixel starts out fully transparent.
    img::SurfacePtr clear(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4));
    auto png = img::encodePng(img::Picture::fromSurface(std::move(clear)));
    ASSERT_TRUE(png);
    auto back = img::Picture::decode(shared(*png));
    ASSERT_TRUE(back);
    auto pixels = back->rawBitmap();
    ASSERT_TRUE(pixels);
    EXPECT_EQ(cairo_image_surface_get_data(pixels.get())[3], 0);  // still transparent

    auto jpeg = markedJpeg(40, 30, img::OrientationLeft);
    auto properties = img::readImageProperties(jpeg);
    ASSERT_TRUE(properties);
    EXPECT_EQ((*properties)["Orientation"], 8);
    // The width is that of the raw pixels. Shown upright, this picture would be 30 wide and 40
    // high.
    EXPECT_EQ((*properties)["PixelWidth"], 40);
}

TEST(ImageCodec, MetadataIsMergedWithoutTouchingPixelsOrOrientation) {
    auto jpeg = markedJpeg(40, 30, img::OrientationRight);
    // The orientation of 1 contradicts the picture's own 6 on purpose. Taking it over would make
    // viewers show the unturned pixels lying on their side.
    Json metadata = {
        {img::kExifDictionary, {{"DateTimeOriginal", "2026:12:14 10:11:12"}, {"ExposureTime", 0.008}, {"ISOSpeedRatings", 200}}},
        {img::kTIFFDictionary, {{"Make", "Orvane"}, {"Model", "Test Phone"}, {"Orientation", 1}}},
        {img::kGPSDictionary,
         {{"LatitudeRef", "S"}, {"Latitude", 33.8688f}, {"LongitudeRef", "E"}, {"Longitude", 151.2093f},
          {"AltitudeRef", "0"}, {"Altitude", 58.5f}, {"TimeStamp", "09:08:07.250000"}, {"DateStamp", "2026:12:14"}}},
    };
    std::string error;
    auto merged = img::mergeImageMetadata(jpeg, metadata, &error);
    ASSERT_TRUE(merged) << error;
    auto properties = img::readImageProperties(*merged);
    ASSERT_TRUE(properties);
    const Json& exif = (*properties)[img::kExifDictionary];
    const Json& tiff = (*properties)[img::kTIFFDictionary];
    const Json& gps = (*properties)[img::kGPSDictionary];
    EXPECT_EQ(exif["DateTimeOriginal"], "2026:12:14 10:11:12");
    // EXIF keeps such numbers as fractions, so they are compared with a tolerance. For the
    // coordinates, 1e-4 of a degree is 0.36 seconds of arc.
    EXPECT_NEAR(exif["ExposureTime"].get<double>(), 0.008, 1e-6);
    EXPECT_EQ(exif["ISOSpeedRatings"], 200);
    EXPECT_EQ(tiff["Make"], "Orvane");
    EXPECT_EQ(tiff["Model"], "Test Phone");
    EXPECT_EQ((*properties)["Orientation"], 6);  // the pixels' own, not the dictionary's
    EXPECT_EQ(gps["LatitudeRef"], "S");
    EXPECT_NEAR(gps["Latitude"].get<double>(), 33.8688, 1e-4);
    EXPECT_NEAR(gps["Longitude"].get<double>(), 151.2093, 1e-4);
    EXPECT_NEAR(gps["Altitude"].get<double>(), 58.5, 1e-3);
    EXPECT_EQ(gps["TimeStamp"], "09:08:07.250000");
    EXPECT_EQ(gps["DateStamp"], "2026:12:14");
    // Same pixels: the entropy-coded data is untouched.
    auto before = img::Picture::decode(shared(jpeg))->rawBitmap();
    auto after = img::Picture::decode(shared(*merged))->rawBitmap();
    ASSERT_TRUE(before && after);
    // The raw bitmap has 30 rows despite the quarter turn in the tag, so stride × 30 covers it
    // whole. Encoding the picture anew could alter pixels, and an exact comparison would show it.
    EXPECT_EQ(std::memcmp(cairo_image_surface_get_data(before.get()), cairo_image_surface_get_data(after.get()),
                          static_cast<size_t>(cairo_image_surface_get_stride(before.get())) * 30),
              0);
}

TEST(ImageCodec, UnreadableMetadataIsReportedNotThrown) {
    std::string error;
    EXPECT_FALSE(img::readImageProperties(img::ImageBytes{'n', 'o', 'p', 'e'}, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(img::mergeImageMetadata(img::ImageBytes{'n', 'o'}, Json{{img::kTIFFDictionary, {{"Make", "x"}}}}));
    // A damaged EXIF segment: the picture still decodes, upright.
    img::ImageBytes jpeg = markedJpeg(40, 30, img::OrientationRight);
    for (size_t i = 0; i + 4 < jpeg.size(); ++i)
        if (std::memcmp(&jpeg[i], "Exif", 4) == 0) {
            // Past "Exif" and two zero bytes, the TIFF header begins at offset 6 with "II" or
            // "MM". With neither there, the orientation cannot be read, and the picture falls back
            // to upright instead of failing.
            jpeg[i + 6] = 'Q', jpeg[i + 7] = 'Q';  // no byte order mark
            break;
        }
    auto picture = img::Picture::decode(shared(jpeg));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->orientation(), img::OrientationUp);
}

}  // namespace
