/*
 * Moves metadata between a picture's EXIF block and JSON dictionaries, with Exiv2 doing the
 * parsing and writing. Reading goes through valueOf, which turns a tag into JSON; merging goes
 * through textFor, which turns JSON into the text Exiv2 parses for the tag's type, so a format
 * changed in one must be changed in the other. The writers load the image with its present
 * metadata, change entries, rewrite it in memory and copy the result out. Exiv2 reports trouble by
 * exceptions, which the public functions catch.
 */
#include "platform/image/ImageMetadata.h"

// Exiv2 0.27 hands out std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include <cmath>
#include <cstdio>
#include <mutex>

namespace platform::image {
namespace {

// Exiv2 writes its warnings to stderr; the callers report what matters.
void quietExiv2() {
    // The log level is global to the process, so it is set once, even when several threads arrive
    // together.
    static std::once_flag once;
    std::call_once(once, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
}

// One row links a JSON dictionary to the Exiv2 group holding its tags. Reading strips the prefix
// and merging puts it back, so "Latitude" stands for Exif.GPSInfo.GPSLatitude.
struct Dictionary {
    const char* name;
    const char* group;   // Exiv2's group
    const char* prefix;  // dropped from the tag name in the dictionary
};
constexpr Dictionary kDictionaries[] = {
    {kExifDictionary, "Photo", ""},
    {kTIFFDictionary, "Image", ""},
    {kGPSDictionary, "GPSInfo", "GPS"},
};

// Types outside this list, such as undefined byte blocks, have no plain number form, and valueOf
// leaves their tags out.
bool isNumeric(Exiv2::TypeId type) {
    switch (type) {
        case Exiv2::unsignedShort: case Exiv2::unsignedLong: case Exiv2::unsignedRational: case Exiv2::signedShort:
        case Exiv2::signedLong: case Exiv2::signedRational: case Exiv2::tiffFloat: case Exiv2::tiffDouble:
        case Exiv2::unsignedByte: case Exiv2::signedByte:
            return true;
        default:
            return false;
    }
}

// A zero denominator, which files do contain, reads as 0 instead of dividing by zero.
double rationalValue(const Exiv2::Exifdatum& datum, long n) {
    Exiv2::Rational r = datum.toRational(n);
    return r.second == 0 ? 0.0 : static_cast<double>(r.first) / r.second;
}

// Degrees, minutes and seconds as one number of degrees.
double degrees(const Exiv2::Exifdatum& datum) {
    // The unit grows 1, 60, 3600, so 35/1 30/1 36/1 becomes 35 + 0.5 + 0.01 = 35.51. The result
    // has no sign; the hemisphere is in the separate reference tag.
    double value = 0, unit = 1;
    for (long i = 0; i < datum.count() && i < 3; ++i, unit *= 60) value += rationalValue(datum, i) / unit;
    return value;
}

// Gives the JSON form of one tag, or null when it has none, which tells the caller to skip it. A
// single number stays a plain number and several become an array.
Json valueOf(const std::string& dictionary, const std::string& name, const Exiv2::Exifdatum& datum) {
    if (dictionary == kGPSDictionary) {
        if ((name == "Latitude" || name == "Longitude") && datum.count() == 3) return degrees(datum);
        // Three rationals become one clock text: 7/1 5/1 9/1 gives "07:05:09.000000", which
        // textFor can parse back.
        if (name == "TimeStamp" && datum.count() == 3) {
            char text[32];
            const double seconds = rationalValue(datum, 2);
            std::snprintf(text, sizeof text, "%02d:%02d:%09.6f", static_cast<int>(rationalValue(datum, 0)),
                          static_cast<int>(rationalValue(datum, 1)), seconds);
            return std::string(text);
        }
    }
    const Exiv2::TypeId type = datum.typeId();
    if (type == Exiv2::asciiString) return datum.toString();
    if (!isNumeric(type) || datum.count() < 1) return nullptr;
    const bool rational = type == Exiv2::unsignedRational || type == Exiv2::signedRational ||
                          type == Exiv2::tiffFloat || type == Exiv2::tiffDouble;
    auto number = [&](long i) -> Json {
        if (rational) return type == Exiv2::tiffFloat || type == Exiv2::tiffDouble ? Json(datum.toFloat(i))
                                                                                   : Json(rationalValue(datum, i));
        return Json(datum.toLong(i));
    };
    if (datum.count() == 1) return number(0);
    Json list = Json::array();
    // The cap of 64 keeps large numeric tables from filling the JSON; later elements are dropped.
    for (long i = 0; i < datum.count() && i < 64; ++i) list.push_back(number(i));
    return list;
}

// "a/b" for a number, exact for whole numbers.
std::string rationalText(double value, long denominator) {
    // Whole numbers become "a/1", and the 2e9 bound keeps that numerator within 32 signed bits.
    // Others are rounded to the denominator: 2.8 with 1000000 gives "2800000/1000000".
    if (value == std::floor(value) && std::fabs(value) < 2e9) return std::to_string(static_cast<long long>(value)) + "/1";
    return std::to_string(std::llround(value * denominator)) + "/" + std::to_string(denominator);
}

// Reverses degrees(): 35.50390625 leaves 30.234375 minutes, then 14.0625 seconds, and gives "35/1
// 30/1 140625/10000". The sign is dropped, as the three rationals are unsigned.
std::string degreesText(double value) {
    value = std::fabs(value);
    const double whole = std::floor(value);
    const double minutes = std::floor((value - whole) * 60);
    const double seconds = ((value - whole) * 60 - minutes) * 60;
    return rationalText(whole, 1) + " " + rationalText(minutes, 1) + " " + rationalText(seconds, 10000);
}

// The text Exiv2 reads for a dictionary value of a tag of that type; nullopt when it cannot be said.
std::optional<std::string> textFor(const std::string& dictionary, const std::string& name, const Json& value,
                                   Exiv2::TypeId type) {
    if (dictionary == kGPSDictionary) {
        if ((name == "Latitude" || name == "Longitude") && value.is_number()) return degreesText(value.get<double>());
        if (name == "TimeStamp" && value.is_string()) {
            int h = 0, m = 0;
            double s = 0;
            // All three parts must parse, or the entry is skipped. "07:05:09.5" becomes "7/1 5/1
            // 9500000/1000000".
            if (std::sscanf(value.get<std::string>().c_str(), "%d:%d:%lf", &h, &m, &s) != 3) return std::nullopt;
            return rationalText(h, 1) + " " + rationalText(m, 1) + " " + rationalText(s, 1000000);
        }
    }
    const bool rational = type == Exiv2::unsignedRational || type == Exiv2::signedRational;
    // Converts one scalar; null, objects and nested arrays have no text. Strings pass unchanged
    // and are left to Exiv2's parser.
    auto one = [&](const Json& item) -> std::optional<std::string> {
        if (item.is_string()) return item.get<std::string>();
        if (item.is_boolean()) return std::string(item.get<bool>() ? "1" : "0");
        if (!item.is_number()) return std::nullopt;
        const double number = item.get<double>();
        // Comes before the integer test because a rational tag needs a fraction even for whole
        // numbers: 2 becomes "2/1".
        if (rational) return rationalText(number, 1000000);
        if (item.is_number_integer()) return std::to_string(item.get<long long>());
        if (type == Exiv2::tiffFloat || type == Exiv2::tiffDouble) return std::to_string(number);
        return std::to_string(std::llround(number));
    };
    if (!value.is_array()) return one(value);
    std::string joined;
    // Exiv2 reads multiple components separated by spaces. One item without a text form rejects
    // the whole array, so no partial value is written.
    for (const auto& item : value) {
        auto text = one(item);
        if (!text) return std::nullopt;
        if (!joined.empty()) joined += ' ';
        joined += *text;
    }
    return joined;
}

// Throws when the format is unknown or the data is damaged, so callers keep it inside their try
// block. The image reads straight from the given bytes until it is written to, so they must
// outlive it.
Exiv2::Image::AutoPtr openImage(const ImageBytes& bytes) {
    quietExiv2();
    auto image = Exiv2::ImageFactory::open(bytes.data(), static_cast<long>(bytes.size()));
    // Without this the image would hold no metadata, and a later writeMetadata would lose what the
    // file already had.
    image->readMetadata();
    return image;
}

ImageBytes contents(Exiv2::Image& image) {
    Exiv2::BasicIo& io = image.io();
    // Reading and writing leave the position elsewhere, and read starts from the current one.
    io.seek(0, Exiv2::BasicIo::beg);
    Exiv2::DataBuf buffer = io.read(static_cast<long>(io.size()));
    return ImageBytes(buffer.pData_, buffer.pData_ + buffer.size_);
}

}  // namespace

// The data must begin at the TIFF header itself. The number is returned as stored, even outside 1
// to 8; orientationFromExif reads such values as up.
long exifOrientationOfTiff(const uint8_t* data, size_t size) {
    quietExiv2();
    try {
        Exiv2::ExifData exif;
        Exiv2::ExifParser::decode(exif, data, static_cast<uint32_t>(size));
        auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        // A missing tag and a parsing exception both end at the default below.
        if (it != exif.end() && it->count() > 0) return it->toLong();
    } catch (const std::exception&) {
    }
    return 1;
}

std::optional<Json> readImageProperties(const ImageBytes& bytes, std::string* error) {
    try {
        auto image = openImage(bytes);
        Json properties = Json::object();
        properties["PixelWidth"] = image->pixelWidth();
        properties["PixelHeight"] = image->pixelHeight();
        Json dictionaries = Json::object();
        for (const auto& datum : image->exifData()) {
            // Orientation also stays in the {TIFF} dictionary, as the loop below handles the same
            // tag.
            if (datum.key() == "Exif.Image.Orientation" && datum.count() > 0) properties["Orientation"] = datum.toLong();
            for (const auto& dictionary : kDictionaries) {
                if (datum.groupName() != dictionary.group) continue;
                std::string name = datum.tagName();
                const std::string prefix = dictionary.prefix;
                // rfind at position 0 is a starts-with test, so "GPSLatitude" becomes "Latitude"
                // and a name without the prefix is kept.
                if (!prefix.empty() && name.rfind(prefix, 0) == 0) name = name.substr(prefix.size());
                Json value = valueOf(dictionary.name, name, datum);
                if (!value.is_null()) dictionaries[dictionary.name][name] = std::move(value);
            }
        }
        // Dictionaries are gathered apart and come into being with their first value, so a group
        // without usable tags adds no empty entry.
        for (auto& [name, dictionary] : dictionaries.items()) properties[name] = std::move(dictionary);
        return properties;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return std::nullopt;
    }
}

// Entries are handled one by one: an unknown name, an unsuitable value or text Exiv2 rejects skips
// only that entry. Tags not named in the metadata keep their present values, and metadata that is
// not an object returns the data unchanged.
std::optional<ImageBytes> mergeImageMetadata(const ImageBytes& data, const Json& metadata, std::string* error) {
    if (!metadata.is_object()) return data;
    try {
        auto image = openImage(data);
        Exiv2::ExifData& exif = image->exifData();
        for (const auto& dictionary : kDictionaries) {
            auto found = metadata.find(dictionary.name);
            if (found == metadata.end() || !found->is_object()) continue;
            for (const auto& [name, value] : found->items()) {
                // What describes these pixels is the picture's own.
                if (name == "Orientation" || name == "PixelXDimension" || name == "PixelYDimension") continue;
                std::optional<Exiv2::ExifKey> key;
                try {
                    // The constructor throws for unknown names, so the inner try keeps one odd key
                    // from ending the whole merge.
                    key.emplace(std::string("Exif.") + dictionary.group + "." + dictionary.prefix + name);
                } catch (const std::exception&) {
                    continue;  // a key Exiv2 does not know
                }
                const Exiv2::TypeId type = key->defaultTypeId();
                auto text = textFor(dictionary.name, name, value, type);
                if (!text) continue;
                // The value is built in the tag's own type, so the text is parsed as that type; a
                // tag without one is stored as text.
                auto typed = Exiv2::Value::create(type == Exiv2::invalidTypeId ? Exiv2::asciiString : type);
                if (typed->read(*text) != 0) continue;
                // Adds the tag or replaces its present value. setValue clones, so typed keeps
                // ownership of its object.
                exif[key->key()].setValue(typed.get());
            }
        }
        // Changes to the EXIF data exist only in the image object until this rewrites its
        // in-memory file, so contents() must come after.
        image->writeMetadata();
        return contents(*image);
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return std::nullopt;
    }
}

std::optional<ImageBytes> withExifOrientation(const ImageBytes& jpeg, long exif, std::string* error) {
    try {
        auto image = openImage(jpeg);
        // EXIF stores orientation as an unsigned short, and the cast makes Exiv2 pick that type.
        // Assigning replaces an existing tag or adds one.
        image->exifData()["Exif.Image.Orientation"] = static_cast<uint16_t>(exif);
        image->writeMetadata();
        return contents(*image);
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return std::nullopt;
    }
}

}  // namespace platform::image
#pragma GCC diagnostic pop
