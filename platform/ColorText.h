// Colours written as text (#RRGGBB), read the one way the status bar, toasts and other plug-ins
// share: a hexadecimal number from the second character on (the first, normally "#", is skipped).
#pragma once
#include <string>

#include "platform/Geometry.h"

namespace platform {

// Red from bits 16-23, green 8-15, blue 0-7, alpha 1; higher bits are ignored. Digits that do not
// read give what they yield (black when there are none); a number too large for 32 bits reads as
// all ones, as the system's scanner does.
Color colorFromHexText(const std::string& text);

}  // namespace platform
