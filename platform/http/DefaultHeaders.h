// The headers every request encoder starts with: Accept-Language from the device's preferred
// languages and a User-Agent naming the app, its version and the device.
#pragma once
#include <string>
#include <vector>

#include "platform/http/HttpTypes.h"

namespace platform::http {

HeaderList defaultRequestHeaders();
// "en-US;q=1, fr;q=0.9, ..." up to the first language whose weight is 0.5 or less.
std::string acceptLanguageHeader(const std::vector<std::string>& languages);
// Plain ASCII: other characters transliterated to Latin letters and dropped where there is none;
// the text unchanged when the transform is not available.
std::string asciiTransliteration(const std::string& text);

}  // namespace platform::http
