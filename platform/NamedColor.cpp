/*
 * Finds a colour by name in a bundle's Assets/Colors folder and turns its JSON into a Color. A set
 * with a "color" key is read as hex text by colorFromHex, one without it by colorFromComponents.
 * Nothing is cached, so each lookup reads the file again.
 */
#include "platform/NamedColor.h"

#include <glib.h>

#include "platform/GLibPtr.h"
#include "platform/Json.h"
#include "platform/Log.h"

namespace platform {
namespace {

// "#RRGGBB" or "#RRGGBBAA".
std::optional<Color> colorFromHex(const std::string& text) {
    // Seven or nine characters leave an even number of digits after the '#', so text[i + 1] below
    // stays inside the text.
    if ((text.size() != 7 && text.size() != 9) || text[0] != '#') return std::nullopt;
    double channels[4] = {1, 1, 1, 1};
    for (size_t i = 1, c = 0; i < text.size(); i += 2, ++c) {
        const int high = g_ascii_xdigit_value(text[i]);
        const int low = g_ascii_xdigit_value(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // "#FF8000" gives 255/255 = 1, 128/255 = about 0.502 and 0; with no fourth pair, alpha
        // keeps its initial 1.
        channels[c] = (high * 16 + low) / 255.0;
    }
    return Color{channels[0], channels[1], channels[2], channels[3]};
}

// {"red", "green", "blue"} from 0 to 1, "alpha" optional (1).
std::optional<Color> colorFromComponents(const Json& set) {
    Color color;
    const std::pair<const char*, double*> parts[] = {
        {"red", &color.red}, {"green", &color.green}, {"blue", &color.blue}, {"alpha", &color.alpha}};
    for (const auto& [key, slot] : parts) {
        auto it = set.find(key);
        if (it == set.end()) {
            if (std::string_view(key) == "alpha") continue;
            return std::nullopt;
        }
        if (!it->is_number() || it->get<double>() < 0 || it->get<double>() > 1) return std::nullopt;
        *slot = it->get<double>();
    }
    return color;
}

}  // namespace

std::optional<Color> namedColor(const Bundle& bundle, const std::string& name) {
    // A slash would let the name reach outside the Colors folder.
    if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    const std::string path = bundle.bundlePath() + "/Assets/Colors/" + name + ".json";
    gchar* text = nullptr;
    gsize length = 0;
    // A missing file is the ordinary "no such colour" and returns without a log line; only a file
    // that was read but gives no colour is logged.
    if (!g_file_get_contents(path.c_str(), &text, &length, nullptr)) return std::nullopt;
    GCharPtr owned(text);
    // With exceptions off, malformed text yields a discarded value, which is not an object and so
    // leaves the colour unset.
    Json set = Json::parse(std::string_view(text, length), nullptr, false);
    std::optional<Color> color;
    if (set.is_object() && set.contains("color"))
        color = set["color"].is_string() ? colorFromHex(set["color"].get<std::string>()) : std::nullopt;
    else if (set.is_object())
        color = colorFromComponents(set);
    if (!color)
        TSRLog("The named colour \"%s\" in %s is not a colour set: it needs \"color\": \"#RRGGBB\" (or "
               "#RRGGBBAA), or \"red\", \"green\" and \"blue\" from 0 to 1",
               name.c_str(), path.c_str());
    return color;
}

std::optional<Color> namedColor(const std::string& name) {
    auto bundle = Bundle::mainBundle();
    return bundle ? namedColor(*bundle, name) : std::nullopt;
}

}  // namespace platform
