/*
 * Builds the options of one camera request from a command's positional arguments. Three lenient
 * readers turn any JSON value into an integer, a number or a boolean without throwing, so oddly
 * typed arguments still give a value. The factory sends each scalar argument through the matching
 * reader and keeps the popover argument as raw JSON. Enumerated fields are stored as plain numbers
 * and are not checked against their enumerations here.
 */
#include "TSRPictureOptions.h"

#include <cmath>
#include <cctype>
#include <cstdlib>
#include <string_view>

// Integers are tested first so that large ones do not lose digits by passing through a double.
// Fractions are cut toward zero, so 2.9 gives 2 and -2.9 gives -2; infinities and NaN give 0. Of a
// text only the leading number counts: "12px" gives 12, "px" gives 0.
long long tsrIntegerValue(const Json& value) {
    if (value.is_number_integer()) return value.get<long long>();
    if (value.is_number()) {
        const double d = value.get<double>();
        return std::isfinite(d) ? static_cast<long long>(d) : 0;
    }
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_string()) return std::strtoll(value.get_ref<const std::string&>().c_str(), nullptr, 10);
    return 0;
}

double tsrDoubleValue(const Json& value) {
    if (value.is_number()) return value.get<double>();
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_string()) return std::strtod(value.get_ref<const std::string&>().c_str(), nullptr);
    return 0;
}

bool tsrBoolValue(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0;
    if (value.is_string()) {
        // As a text's boolean value: leading space, a sign and zeros skipped, then Y, T or 1 to 9.
        const std::string& text = value.get_ref<const std::string&>();
        // For " -07" the space, the sign and the zero are skipped and the 7 makes it true. "0.5"
        // stops at the point and is false, although the number 0.5 reads as true.
        size_t i = 0;
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        while (i < text.size() && text[i] == '0') ++i;
        // A text used up by the skipping, such as "" or "000", is false.
        return i < text.size() && std::string_view("YyTt123456789").find(text[i]) != std::string_view::npos;
    }
    return false;
}

std::shared_ptr<TSRPictureOptions> TSRPictureOptions::createFromTakePictureArguments(const TSRInvokedUrlCommand& command) {
    auto options = std::make_shared<TSRPictureOptions>();
    options->quality = tsrDoubleValue(command.argumentAtIndex(0, 50));
    // A negative number wraps to a very large unsigned value, so readers of this field must be
    // ready for values outside the enumeration.
    options->destinationType = static_cast<unsigned long long>(tsrIntegerValue(command.argumentAtIndex(1, 1)));
    options->sourceType = static_cast<long long>(static_cast<unsigned long long>(tsrIntegerValue(command.argumentAtIndex(2, 1))));
    const Json width = command.argumentAtIndex(3, nullptr);
    const Json height = command.argumentAtIndex(4, nullptr);
    // Both sides are needed: a width of 100 with a null height leaves the target size at its
    // default.
    if (!width.is_null() && !height.is_null())
        options->targetSize = {static_cast<float>(tsrDoubleValue(width)), static_cast<float>(tsrDoubleValue(height))};
    options->encodingType = static_cast<unsigned long long>(tsrIntegerValue(command.argumentAtIndex(5, 0)));
    options->mediaType = static_cast<unsigned long long>(tsrIntegerValue(command.argumentAtIndex(6, 0)));
    options->allowsEditing = tsrBoolValue(command.argumentAtIndex(7, false));
    options->correctOrientation = tsrBoolValue(command.argumentAtIndex(8, false));
    options->saveToPhotoAlbum = tsrBoolValue(command.argumentAtIndex(9, false));
    options->popoverOptions = command.argumentAtIndex(10, nullptr);
    options->cameraDirection = static_cast<long long>(static_cast<unsigned long long>(tsrIntegerValue(command.argumentAtIndex(11, 0))));
    // No argument feeds these two flags, and cropToSize likewise keeps its default.
    options->popoverSupported = false;
    options->usesGeolocation = false;
    return options;
}
