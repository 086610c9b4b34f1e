// Picture operations used before a picture is encoded: redraw it upright, fit it inside a size, or
// fill a size with it and cut off what sticks out. Each gives a new picture (a canvas at one pixel
// per point) and leaves the source alone.
#pragma once
#include <optional>

#include "platform/image/Picture.h"

namespace platform::image {

// Upright by the picture's own orientation, or by the given code. Mirrored codes (4 to 7) are drawn
// without any turn: they are not mirrored back.
Picture imageCorrectedForCaptureOrientation(const Picture& picture);
Picture imageCorrectedForCaptureOrientation(const Picture& picture, int orientation);
// The whole picture inside `target`, proportions kept (enlarging too); sides truncated to whole
// points. nullopt (logged) when there is no canvas to draw on.
std::optional<Picture> imageByScalingNotCroppingForSize(const Picture& picture, Size target);
// Exactly `target`, filled by the scaled picture centred; nullopt (logged) when there is no canvas.
std::optional<Picture> imageByScalingAndCroppingForSize(const Picture& picture, Size target);

}  // namespace platform::image
