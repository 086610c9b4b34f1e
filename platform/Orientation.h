// Interface orientations and their masks, with the platform's numbering.
#pragma once

namespace platform {

enum class InterfaceOrientation : unsigned {
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,
    LandscapeLeft = 4,
};

inline unsigned orientationMask(InterfaceOrientation orientation) { return 1u << static_cast<unsigned>(orientation); }

}  // namespace platform
