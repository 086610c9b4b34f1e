#include "TSRJSON.h"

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

Json tsr_JSONObject(std::string_view text) {
    try {
        Json value = Json::parse(text.begin(), text.end());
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
        return Json::parse(text.begin(), text.end());
    } catch (const std::exception& e) {
        TSRLog("NSString JSONObject error: %s", e.what());
    }
    return nullptr;
}

namespace {
// True when the text can stand in JSON as it is: no quote, backslash, control or non-ASCII byte.
bool isPlainAscii(const std::string& text) {
    unsigned char bad = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = p[i];
        bad |= static_cast<unsigned char>((c < 0x20) | (c == '"') | (c == '\\') | (c >= 0x80));
        if ((i & 4095) == 4095 && bad) return false;
    }
    return !bad;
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
void appendCompact(const Json& value, std::string& out) {
    switch (value.type()) {
        case Json::value_t::string:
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
                appendCompact(it.value(), out);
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
                appendCompact(element, out);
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
    std::string text = tsrDumpCompact(value);
    if (text.size() > 1024) {
        text.resize(1024);
        text += "[...]";
    }
    return text;
}
