// Localized texts of a resource folder: "<lang>.lproj/Localizable.strings" tables of
// "key" = "value"; lines, looked up for the user's languages, then "Base" and "en".
#pragma once
#include <string>

namespace platform {

// The translation of key in the folder's Localizable.strings, or the key itself when there is none.
std::string localizedString(const std::string& resourceFolder, const std::string& key);

}  // namespace platform
