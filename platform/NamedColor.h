// Named colours of an application bundle: its asset catalogue holds one colour set per name, a
// file Assets/Colors/<name>.json (the format is described in docs/named-colors.md).
#pragma once
#include <optional>
#include <string>

#include "platform/Bundle.h"
#include "platform/Geometry.h"

namespace platform {

// The colour of that name in the bundle; nullopt when the bundle has none. A colour set that
// cannot be read is logged and counts as none.
std::optional<Color> namedColor(const Bundle& bundle, const std::string& name);
// The same in the main bundle.
std::optional<Color> namedColor(const std::string& name);

}  // namespace platform
