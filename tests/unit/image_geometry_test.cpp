// The picture geometry: fitting, filling and turning upright, checked by size and by pixel.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "image_fixture.h"
#include "platform/image/CropScaleOrientation.h"

using namespace tsrtest;

namespace {

// Checks how pictures are fitted into a size, cropped to fill one and turned upright. Cases that
// are only about size use blank pictures, while those about position paint a red block or stripe
// and look for it in the result. The expected sizes are worked out by hand from the scale factors,
// including the fractions that get cut off. The last test chains the steps: a JPEG with an
// orientation tag is decoded, corrected and then fitted.
img::Picture blank(int width, int height, int orientation = img::OrientationUp) {
    return img::Picture::fromSurface(img::SurfacePtr(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)),
                                     orientation);
}

struct FitCase {
    const char* name;
    platform::Size picture;
    platform::Size target;
    platform::Size expected;
};

TEST(ImageGeometry, FittingKeepsProportionsAndTruncates) {
    // The smaller of the two ratios sets the scale. 4000 × 3000 into 1000 × 1000 gives 0.25 and so
    // 1000 × 750. 1000 × 600 into 333.9 × 1000 gives 0.3339, so 333.9 × 200.34, cut down to 333 ×
    // 200.
    const FitCase cases[] = {
        {"landscape into square", {4000, 3000}, {1000, 1000}, {1000, 750}},
        {"portrait into square", {3000, 4000}, {1000, 1000}, {750, 1000}},
        {"small picture is enlarged", {100, 100}, {300, 200}, {200, 200}},
        {"333.9 wide gives 333", {1000, 600}, {333.9, 1000}, {333, 200}},
        {"same size is redrawn at that size", {640, 480}, {640, 480}, {640, 480}},
    };
    for (const auto& c : cases) {
        auto fitted = img::imageByScalingNotCroppingForSize(
            blank(static_cast<int>(c.picture.width), static_cast<int>(c.picture.height)), c.target);
        ASSERT_TRUE(fitted) << c.name;
        EXPECT_EQ(fitted->size(), c.expected) << c.name;
    }
}

TEST(ImageGeometry, FittingTruncatesAFractionalTargetOfTheSameSize) {
    // A bitmap has whole dimensions, so filling is used here to get a picture whose size is
    // fractional.
    auto fractional = img::imageByScalingAndCroppingForSize(blank(201, 101), {100.5, 50.5});
    ASSERT_TRUE(fractional);
    ASSERT_EQ(fractional->size(), (platform::Size{100.5, 50.5}));
    // Target and picture already agree, yet the result is 100 × 50: fitting does not hand back the
    // same size untouched but truncates here too.
    auto fitted = img::imageByScalingNotCroppingForSize(*fractional, {100.5, 50.5});
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->size(), (platform::Size{100, 50}));
}

TEST(ImageGeometry, FittingToNothingLogsAndGivesNone) {
    // The capture has to be in place before the call whose message it should catch.
    LogCapture log;
    // The scale is 100 / 4000 = 0.025, which makes the height 0.25. That truncates to 0, and there
    // is no picture to draw.
    EXPECT_FALSE(img::imageByScalingNotCroppingForSize(blank(4000, 10), {100, 100}));
    EXPECT_TRUE(log.contains("could not scale image"));
}

TEST(ImageGeometry, FillingCentresAndCutsOff) {
    // 400 × 300 into 100 × 100: drawn 133.33 × 100 at x -16.67, so source column 50 lands at 0.
    img::SurfacePtr source(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 400, 300));
    cairo_t* cr = cairo_create(source.get());
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 1, 0, 0);
    // The edge at 62 is scaled by a third to 20.67 and shifted by -16.67, which puts it at 4.
    cairo_rectangle(cr, 0, 0, 62, 300);  // red up to column 62: canvas columns 0 to 4
    cairo_fill(cr);
    cairo_destroy(cr);
    auto filled = img::imageByScalingAndCroppingForSize(img::Picture::fromSurface(std::move(source)), {100, 100});
    ASSERT_TRUE(filled);
    EXPECT_EQ(filled->size(), (platform::Size{100, 100}));
    auto pixels = filled->rawBitmap();
    ASSERT_TRUE(pixels);
    EXPECT_EQ(cairo_image_surface_get_width(pixels.get()), 100);
    // Columns 1 and 6 lie on either side of the edge at 4, with room for pixels blended by the
    // scaling. Were the picture aligned left instead of centred, the edge would be near 20 and
    // column 6 would be red.
    EXPECT_TRUE(near(pixelAt(pixels.get(), 1, 50), kRed, 10));
    EXPECT_TRUE(near(pixelAt(pixels.get(), 6, 50), kWhite, 10));
    // The right end must be covered by the picture as well: an unpainted RGB24 canvas would be
    // black here.
    EXPECT_TRUE(near(pixelAt(pixels.get(), 99, 50), kWhite, 10));

    // The 4000 × 3000 case: cut to exactly the target.
    auto big = img::imageByScalingAndCroppingForSize(blank(4000, 3000), {1000, 1000});
    ASSERT_TRUE(big);
    EXPECT_EQ(big->size(), (platform::Size{1000, 1000}));
}

struct TurnCase {
    int orientation;
    platform::Size size;      // of the corrected picture (a 40 × 30 raw bitmap)
    const char* markerAfter;  // where the raw bitmap's top-left block ends up
};

TEST(ImageGeometry, CorrectionTurnsTheRawBitmapUpright) {
    const TurnCase cases[] = {
        {img::OrientationUp, {40, 30}, "topLeft"},
        {img::OrientationDown, {40, 30}, "bottomRight"},
        {img::OrientationLeft, {30, 40}, "bottomLeft"},  // a quarter turn counter-clockwise
        {img::OrientationRight, {30, 40}, "topRight"},   // a quarter turn clockwise
        // Mirrored codes are drawn without any turn (6 and 7 into the swapped size).
        {img::OrientationUpMirrored, {40, 30}, "topLeft"},
        {img::OrientationDownMirrored, {40, 30}, "topLeft"},
        {img::OrientationLeftMirrored, {30, 40}, "topLeft"},
        {img::OrientationRightMirrored, {30, 40}, "topLeft"},
    };
    for (const auto& c : cases) {
        // The marker reaches past the points that markerCorner samples, a sixteenth in from each
        // edge: (2, 1) in a 40 × 30 bitmap. The comparison also fails if a second corner is red.
        auto picture = img::Picture::fromSurface(markedSurface(40, 30, kRed, 10, 8), c.orientation);
        auto upright = img::imageCorrectedForCaptureOrientation(picture);
        EXPECT_EQ(upright.size(), c.size) << "orientation " << c.orientation;
        EXPECT_EQ(upright.orientation(), img::OrientationUp);
        auto pixels = upright.rawBitmap();
        ASSERT_TRUE(pixels);
        EXPECT_EQ(markerCorner(pixels.get()), c.markerAfter) << "orientation " << c.orientation;
    }
}

TEST(ImageGeometry, ExifNumbersMapToOrientationCodes) {
    // Pairs of EXIF number and code. 0 and 9 lie outside the EXIF range of 1 to 8 and count as
    // upright.
    const std::pair<int, int> table[] = {{1, 0}, {3, 1}, {8, 2}, {6, 3}, {2, 4}, {4, 5}, {5, 6}, {7, 7}, {0, 0}, {9, 0}};
    for (auto [exif, code] : table) EXPECT_EQ(img::orientationFromExif(exif), code) << "EXIF " << exif;
    // Going to EXIF and back must return the same code, which ties the reverse mapping to the
    // table above for all eight codes.
    for (int code = 0; code < 8; ++code) EXPECT_EQ(img::orientationFromExif(img::exifFromOrientation(code)), code);
}

TEST(ImageGeometry, ARotatedJpegIsSizedTurnedAndComesOutUpright) {
    // Raw 400 × 300 with EXIF 6: a 300 × 400 picture whose raw top-left belongs at the top right.
    auto picture = img::Picture::decode(shared(markedJpeg(400, 300, img::OrientationRight)));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->orientation(), img::OrientationRight);
    EXPECT_EQ(picture->size(), (platform::Size{300, 400}));
    auto upright = img::imageCorrectedForCaptureOrientation(*picture);
    auto pixels = upright.rawBitmap();
    ASSERT_TRUE(pixels);
    // The raw bitmap itself is now 300 wide, so the turn is in the pixels and no longer just in
    // the tag.
    EXPECT_EQ(cairo_image_surface_get_width(pixels.get()), 300);
    EXPECT_EQ(markerCorner(pixels.get()), "topRight");

    // Corrected and fitted in one go: the decoder may shrink, the result is the same.
    auto fitted = img::imageByScalingNotCroppingForSize(upright, {75, 75});
    ASSERT_TRUE(fitted);
    // The height decides: 75 / 400 = 0.1875, and 300 × 0.1875 = 56.25 is cut to 56.
    EXPECT_EQ(fitted->size(), (platform::Size{56, 75}));
    auto small = fitted->rawBitmap();
    ASSERT_TRUE(small);
    EXPECT_EQ(markerCorner(small.get()), "topRight");
}

}  // namespace
