#include "TSRJSON.h"

#include <cstring>

#include "platform/JsonLenient.h"
#include "platform/Log.h"

namespace {
// Writes JSON straight into a string without the stream machinery of operator<<.
class StringAdapter : public nlohmann::detail::output_adapter_protocol<char> {
public:
    explicit StringAdapter(std::string& s) : s_(s) {}
    void write_character(char c) override { s_.push_back(c); }
    void write_characters(const char* p, std::size_t n) override { s_.append(p, n); }

private:
    std::string& s_;
};

void dumpInto(const Json& value, std::string& out, int indent, nlohmann::detail::error_handler_t handler) {
    auto adapter = std::make_shared<StringAdapter>(out);
    nlohmann::detail::serializer<Json> s(adapter, ' ', handler);
    s.dump(value, indent >= 0, false, static_cast<unsigned>(indent < 0 ? 0 : indent));
}
}  // namespace

std::optional<std::string> tsr_JSONString(const Json& value) {
    const bool pretty = value.is_object();
    try {
        std::string out;
        dumpInto(value, out, pretty ? 2 : -1, nlohmann::detail::error_handler_t::strict);
        return out;
    } catch (const std::exception& e) {
        TSRLog(pretty ? "NSDictionary JSONString error: %s" : "NSArray JSONString error: %s", e.what());
        return std::nullopt;
    }
}

namespace {
// Json::parse, retried with lone surrogates mended when the text holds any; throws the first
// text's error when that does not help.
Json parseMendingSurrogates(std::string_view text) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error&) {
        auto mended = tsrMendLoneSurrogates(text);
        if (!mended) throw;
        Json value = Json::parse(*mended, nullptr, false);
        if (value.is_discarded()) throw;
        return value;
    }
}
}  // namespace

Json tsr_JSONObject(std::string_view text) {
    try {
        Json value = parseMendingSurrogates(text);
        if (value.is_array() || value.is_object()) return value;
        TSRLog("NSString JSONObject error: %s, Malformed Data: %.*s",
               "JSON text did not start with array or object", static_cast<int>(text.size()), text.data());
    } catch (const std::exception& e) {
        TSRLog("NSString JSONObject error: %s, Malformed Data: %.*s", e.what(), static_cast<int>(text.size()),
               text.data());
    }
    return nullptr;
}

Json tsr_JSONFragment(std::string_view text) {
    try {
        return parseMendingSurrogates(text);
    } catch (const std::exception& e) {
        TSRLog("NSString JSONObject error: %s", e.what());
    }
    return nullptr;
}

namespace {
// True when the text can stand in JSON as it is: no quote, backslash, control or non-ASCII byte.
// Eight bytes at a time, since it runs over every megabyte of base64 a file read sends.
bool isPlainAscii(const std::string& text) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHighs = 0x8080808080808080ULL;
    const char* p = text.data();
    const size_t n = text.size();
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        uint64_t bad = 0;
        for (size_t k = 0; k < 32; k += 8) {
            uint64_t w;
            std::memcpy(&w, p + i + k, 8);
            const uint64_t quote = w ^ (kOnes * '"');
            const uint64_t backslash = w ^ (kOnes * '\\');
            // A byte below 0x20, a zero byte of quote/backslash (the byte was one), or a high bit.
            bad |= ((w - kOnes * 0x20) & ~w) | ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | w;
        }
        if (bad & kHighs) return false;
    }
    for (; i < n; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) return false;
    }
    return true;
}

void appendString(const std::string& text, std::string& out) {
    if (!isPlainAscii(text)) {
        dumpInto(Json(text), out, -1, nlohmann::detail::error_handler_t::strict);
        return;
    }
    // Large payloads (base64 data) are copied once, into room made for them and what follows.
    if (text.size() > 4096 && out.capacity() - out.size() < text.size() + 2)
        out.reserve(out.size() + text.size() + 64);
    out += '"';
    out += text;
    out += '"';
}

// The compact text nlohmann's serializer writes, with strings that need no escaping copied whole
// instead of byte by byte.
// `hole`, when given, is a string of `value` written as "" whose place between the quotes is
// stored in `holeAt`.
void appendCompact(const Json& value, std::string& out, const std::string* hole = nullptr, size_t* holeAt = nullptr) {
    switch (value.type()) {
        case Json::value_t::string:
            if (hole && &value.get_ref<const std::string&>() == hole) {
                out += "\"\"";
                *holeAt = out.size() - 1;
                return;
            }
            appendString(value.get_ref<const std::string&>(), out);
            return;
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (!first) out += ',';
                first = false;
                appendString(it.key(), out);
                out += ':';
                appendCompact(it.value(), out, hole, holeAt);
            }
            out += '}';
            return;
        }
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& element : value) {
                if (!first) out += ',';
                first = false;
                appendCompact(element, out, hole, holeAt);
            }
            out += ']';
            return;
        }
        default:
            dumpInto(value, out, -1, nlohmann::detail::error_handler_t::strict);
    }
}
}  // namespace

void tsrAppendJSONValue(const Json& value, std::string& out) {
    const size_t start = out.size();
    try {
        appendCompact(value, out);
    } catch (const std::exception& e) {
        TSRLog("NSArray JSONString error: %s", e.what());
        out.resize(start);
        dumpInto(value, out, -1, nlohmann::detail::error_handler_t::replace);
    }
}

std::string tsrTruncatedJSON(const Json& value) {
    constexpr size_t kShownCharacters = 1024;
    std::string text = tsrDumpCompact(value);
    // Characters, not bytes: the cut never falls inside a UTF-8 sequence (the text is valid UTF-8).
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (characters++ == kShownCharacters) {
            text.resize(i);
            text += "[...]";
            break;
        }
    }
    return text;
}

namespace {
// The largest string of the value itself or of its direct members.
std::string* largestString(Json& value) {
    if (value.is_string()) return &value.get_ref<std::string&>();
    std::string* largest = nullptr;
    if (value.is_object() || value.is_array()) {
        for (auto& member : value) {
            if (member.is_string() && (!largest || member.get_ref<std::string&>().size() > largest->size()))
                largest = &member.get_ref<std::string&>();
        }
    }
    return largest;
}
}  // namespace

std::string tsrJSONTextBetween(Json&& value, std::string_view before, std::string_view after) {
    constexpr size_t kLarge = 64 * 1024;
    auto copied = [&] {
        std::string out(before);
        tsrAppendJSONValue(value, out);
        out += after;
        return out;
    };
    std::string* payload = largestString(value);
    if (!payload || payload->size() < kLarge || !isPlainAscii(*payload)) return copied();
    // The text around the payload, with the payload left out.
    std::string around(before);
    size_t holeAt = std::string::npos;
    try {
        appendCompact(value, around, payload, &holeAt);
    } catch (const std::exception&) {
        return copied();  // text elsewhere that is not UTF-8: the ordinary path logs and mends it
    }
    around += after;
    // The payload's own buffer becomes the result: the text before it moves up within the buffer,
    // which is far cheaper than copying megabytes into fresh memory.
    std::string text = std::move(*payload);
    const size_t needed = text.size() + around.size();
    if (text.capacity() < needed) text.reserve(needed);
    text.insert(0, around, 0, holeAt);
    text.append(around, holeAt, std::string::npos);
    return text;
}
