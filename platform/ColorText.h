// Colours written as text by the page ("#RRGGBB"): one reading rule for every plug-in that takes them.
#pragma once
#include <optional>
#include <string_view>

#include "platform/Geometry.h"

namespace platform {

// A hexadecimal number read from the second character on (the first, normally "#", is skipped):
// red bits 16-23, green 8-15, blue 0-7, each / 255, alpha 1; higher bits are ignored. Reading stops
// at the first character that is not a hexadecimal digit, so a text without digits is black.
// nullopt only for a text too short to hold a digit.
std::optional<Color> colorFromText(std::string_view text);

}  // namespace platform
