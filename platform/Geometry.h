// Plain geometry and colour values of the view layer.
#pragma once

namespace platform {

// Equality compares the doubles exactly, with no tolerance for rounding.
struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

// The origin is the corner with the smallest x and y; size() drops it.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    Size size() const { return {width, height}; }
    bool operator==(const Rect&) const = default;
};

struct EdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

// Channels run from 0 to 1, and a default-built colour equals white(). clear() is black() with
// alpha 0.
struct Color {
    double red = 1, green = 1, blue = 1, alpha = 1;
    bool operator==(const Color&) const = default;
    static Color white() { return {1, 1, 1, 1}; }
    static Color black() { return {0, 0, 0, 1}; }
    static Color clear() { return {0, 0, 0, 0}; }
};

}  // namespace platform
