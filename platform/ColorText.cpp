/*
 * Turns hexadecimal colour text into a Color by shifting its digits into one number and cutting
 * three bytes out of it.
 */
#include "platform/ColorText.h"

#include <cstdint>

namespace platform {

std::optional<Color> colorFromText(std::string_view text) {
    if (text.size() < 2) return std::nullopt;
    uint64_t value = 0;
    for (char c : text.substr(1)) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) break;
        value = (value << 4) | static_cast<uint64_t>(digit);  // only the low 24 bits are used
    }
    // "#FF8000" gives red 1, green 128 / 255 and blue 0; the short "#F80" reads as 0x000F80, so
    // its red is 0.
    return Color{static_cast<double>((value >> 16) & 0xFF) / 255.0, static_cast<double>((value >> 8) & 0xFF) / 255.0,
                 static_cast<double>(value & 0xFF) / 255.0, 1.0};
}

}  // namespace platform
