/*
 * Builds the two headers from the current device's profile and the main bundle's info dictionary.
 * Language weights and the display scale are formatted as fixed short texts. The agent string is
 * reduced to ASCII last, once all its parts are joined, so a name in any script passes through the
 * same transform.
 */
#include "platform/http/DefaultHeaders.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/Bundle.h"
#include "platform/Device.h"

namespace platform::http {

std::string acceptLanguageHeader(const std::vector<std::string>& languages) {
    std::string out;
    for (size_t i = 0; i < languages.size(); ++i) {
        // Weights are computed in single precision, as the header has always been written.
        float q = 1.0f - 0.1f * static_cast<float>(i);
        char weight[16];
        // One significant digit hides float rounding: the weights read 1, 0.9, 0.8 and so on. The
        // sixth language gets 0.5 and ends the list; an empty list gives an empty string.
        snprintf(weight, sizeof weight, "%0.1g", static_cast<double>(q));
        if (!out.empty()) out += ", ";
        out += languages[i] + ";q=" + weight;
        if (q <= 0.5f) break;
    }
    return out;
}

std::string asciiTransliteration(const std::string& text) {
    bool ascii = true;
    for (unsigned char c : text) ascii = ascii && c < 0x80;
    if (ascii) return text;
    static std::mutex mutex;
    static std::unique_ptr<icu::Transliterator> transform;
    static bool tried = false;
    // Guards both the single creation and each use of the shared transform. Plain ASCII text has
    // returned before this point and takes no lock.
    std::lock_guard lock(mutex);
    if (!tried) {
        // Set before the attempt, so a failed creation is not repeated on later calls.
        tried = true;
        UErrorCode status = U_ZERO_ERROR;
        transform.reset(icu::Transliterator::createInstance("Any-Latin; Latin-ASCII; [:^ASCII:] Remove",
                                                            UTRANS_FORWARD, status));
        if (U_FAILURE(status)) transform.reset();
    }
    if (!transform) return text;
    icu::UnicodeString value = icu::UnicodeString::fromUTF8(text);
    transform->transliterate(value);
    std::string out;
    value.toUTF8String(out);
    return out;
}

HeaderList defaultRequestHeaders() {
    HeaderList headers;
    DeviceProfile profile;
    if (Device::hasCurrent()) profile = Device::current().profile();
    headers.emplace_back("Accept-Language", acceptLanguageHeader(profile.preferredLanguages));

    std::string name, version;
    if (auto bundle = Bundle::mainBundle()) {
        Json exe = bundle->objectForInfoDictionaryKey("CFBundleExecutable");
        // Without an executable name the bundle identifier stands in; the version falls back to
        // the build number, then to an empty text.
        name = exe.is_string() ? exe.get<std::string>() : bundle->bundleIdentifier();
        Json shortVersion = bundle->objectForInfoDictionaryKey("CFBundleShortVersionString");
        Json build = bundle->objectForInfoDictionaryKey("CFBundleVersion");
        version = shortVersion.is_string() ? shortVersion.get<std::string>()
                                           : (build.is_string() ? build.get<std::string>() : "");
    }
    char scale[32];
    // Two decimals: a scale of 3 is written as 3.00.
    snprintf(scale, sizeof scale, "%0.2f", profile.scale);
    std::string agent = name + "/" + version + " (" + profile.model + "; iOS " + profile.systemVersion + "; Scale/" +
                        scale + ")";
    headers.emplace_back("User-Agent", asciiTransliteration(agent));
    return headers;
}

}  // namespace platform::http
