// The saved-photos album: a picture the app saves lands in the device's photo library, and the
// device says so (event mediaSaved with the new asset's URL).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Saves an encoded picture ("jpg" or "png") as a new asset; its URL, or nullopt (logged) on failure.
std::optional<std::string> writeToSavedPhotosAlbum(const std::vector<uint8_t>& encoded, const std::string& extension);

}  // namespace platform
