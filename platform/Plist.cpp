/*
 * Converts property lists to JSON values and back. Reading scans the bytes for NUL characters
 * first, then hands them to libplist, and toJson copies the resulting node tree into JSON; a tree
 * that turns out damaged ends in nullopt, like bytes the library refuses. Writing builds a node
 * tree with fromJson and prints it as XML. The file functions wrap these two paths, and when a
 * named file fails to parse, a second pass with expat finds the position for the log line.
 */
#include "platform/Plist.h"

#include <glib.h>
#include <expat.h>
#include <plist/plist.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "platform/GLibPtr.h"
#include "platform/Log.h"

namespace platform {
namespace {

// Frees a whole node tree, so only a root may be held this way: a child still hanging in its
// parent would be freed twice.
struct PlistFree {
    void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// For the copies the library's value getters allocate, which the caller has to free.
struct CFree {
    void operator()(char* p) const { free(p); }
};
using CString = std::unique_ptr<char, CFree>;

// A list the library read but that is no sound property list.
struct Damaged {};

// Copies the node and, by recursion, what lies below it; the tree stays the caller's. Dates become
// text and UIDs plain integers, so writing the value back through fromJson does not restore those
// types. Damaged can be thrown from any depth, so the outermost caller has to catch it.
Json toJson(plist_t node) {
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t v = 0;
            plist_get_bool_val(node, &v);
            return v != 0;
        }
        case PLIST_UINT: {
            uint64_t v = 0;
            plist_get_uint_val(node, &v);
            // The library keeps negative integers as their two's complement.
            return static_cast<int64_t>(v);
        }
        case PLIST_REAL: {
            double v = 0;
            plist_get_real_val(node, &v);
            return v;
        }
        case PLIST_STRING: {
            char* raw = nullptr;
            plist_get_string_val(node, &raw);
            CString s(raw);
            return s ? std::string(s.get()) : std::string();
        }
        case PLIST_DATA: {
            char* raw = nullptr;
            uint64_t length = 0;
            plist_get_data_val(node, &raw, &length);
            CString s(raw);
            // The bytes are copied because s releases the library's buffer when the case ends.
            std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(s.get()), reinterpret_cast<uint8_t*>(s.get()) + length);
            return Json::binary(std::move(bytes));
        }
        case PLIST_DATE: {
            // Only whole seconds reach the text: sec 0 gives 2001-01-01T00:00:00Z, whatever usec
            // holds.
            int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            // Property-list dates count from 2001-01-01.
            GDateTime* dt = g_date_time_new_from_unix_utc(static_cast<gint64>(sec) + 978307200);
            if (!dt) return std::string();
            std::string text = takeString(g_date_time_format_iso8601(dt));
            g_date_time_unref(dt);
            return text;
        }
        case PLIST_ARRAY: {
            Json arr = Json::array();
            uint32_t n = plist_array_get_size(node);
            for (uint32_t i = 0; i < n; ++i) arr.push_back(toJson(plist_array_get_item(node, i)));
            return arr;
        }
        case PLIST_DICT: {
            Json obj = Json::object();
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            // Holding the iterator here frees it also when Damaged is thrown by this entry or one
            // nested in it.
            std::unique_ptr<void, decltype(&free)> iter(it, &free);
            for (;;) {
                // The key is read from its own node: the library asserts (ends the process) when
                // asked for the key text of a damaged binary list whose key is no string.
                plist_t val = nullptr;
                plist_dict_next_item(node, it, nullptr, &val);
                if (!val) break;
                plist_t keyNode = plist_dict_item_get_key(val);
                if (!keyNode || plist_get_node_type(keyNode) != PLIST_KEY) throw Damaged{};
                char* key = nullptr;
                plist_get_key_val(keyNode, &key);
                CString k(key);
                // Should a key come twice, the later value replaces the earlier one.
                obj[k ? k.get() : ""] = toJson(val);
            }
            return obj;
        }
        case PLIST_UID: {
            uint64_t v = 0;
            plist_get_uid_val(node, &v);
            return v;
        }
        // Other node types become null, which fromJson leaves out again inside arrays and
        // dictionaries.
        default:
            return nullptr;
    }
}

// Builds a new tree the caller must free. Each child is handed to its array or dictionary, which
// then owns it, so freeing the root is enough. Leaving out nulls moves later array elements up:
// [1, null, 2] becomes a list of two.
plist_t fromJson(const Json& v) {
    switch (v.type()) {
        case Json::value_t::boolean:
            return plist_new_bool(v.get<bool>() ? 1 : 0);
        case Json::value_t::number_integer:
            return plist_new_uint(static_cast<uint64_t>(v.get<int64_t>()));
        case Json::value_t::number_unsigned:
            return plist_new_uint(v.get<uint64_t>());
        case Json::value_t::number_float:
            return plist_new_real(v.get<double>());
        case Json::value_t::string:
            return plist_new_string(v.get_ref<const std::string&>().c_str());
        case Json::value_t::binary: {
            const auto& b = v.get_binary();
            return plist_new_data(reinterpret_cast<const char*>(b.data()), b.size());
        }
        case Json::value_t::array: {
            plist_t arr = plist_new_array();
            for (const auto& e : v) {
                if (e.is_null()) continue;  // property lists have no null
                plist_array_append_item(arr, fromJson(e));
            }
            return arr;
        }
        case Json::value_t::object: {
            plist_t dict = plist_new_dict();
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (it.value().is_null()) continue;
                plist_dict_set_item(dict, it.key().c_str(), fromJson(it.value()));
            }
            return dict;
        }
        // A null at the top has no container to be left out of, so it becomes an empty string
        // node.
        default:
            return plist_new_string("");
    }
}

// The library asserts (ends the process) when asked for a string or key that holds a NUL. True
// when the data may hold one: a string object of a binary list with a NUL in it, or a character
// reference to U+0000 in an XML one. Such lists are refused before the library reads them.
bool mayHoldNulStrings(const std::string& data) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    const size_t n = data.size();
    if (data.rfind("bplist", 0) != 0) {
        // Any raw zero byte in a text that is not binary counts, which turns away UTF-16 XML as
        // well.
        if (data.find('\0') != std::string::npos) return true;
        // Skips an optional x and any zeros after "&#", and a semicolon right there means the
        // number is zero: "&#x00;" is a hit, while "&#10;" stops at the 1 and is not.
        for (size_t at = data.find("&#"); at != std::string::npos; at = data.find("&#", at + 2)) {
            size_t i = at + 2;
            if (i < n && (p[i] == 'x' || p[i] == 'X')) ++i;
            while (i < n && p[i] == '0') ++i;
            if (i < n && p[i] == ';') return true;
        }
        return false;
    }
    if (n < 8 + 32) return false;  // too short for a trailer: the library refuses it
    // Reads a big-endian number: the bytes 01 02 give 258. It checks no bounds, so each call needs
    // its range tested beforehand, and size may be at most 8.
    auto be = [&](size_t at, size_t size) {
        uint64_t v = 0;
        for (size_t k = 0; k < size; ++k) v = v << 8 | p[at + k];
        return v;
    };
    const size_t trailer = n - 32;
    const size_t offsetSize = p[trailer + 6];
    const uint64_t objects = be(trailer + 8, 8);
    const uint64_t table = be(trailer + 24, 8);
    // Keeps every read of the offset table in front of the trailer. Dividing avoids the overflow
    // that objects * offsetSize could have: with the trailer at 100, the table at 90 and 2-byte
    // offsets, at most 5 objects pass. False here leaves the verdict on the broken layout to the
    // library.
    if (offsetSize == 0 || offsetSize > 8 || table > trailer || objects > (trailer - table) / offsetSize) return false;
    for (uint64_t i = 0; i < objects; ++i) {
        const uint64_t at = be(table + i * offsetSize, offsetSize);
        if (at >= trailer) continue;
        // The high half of the marker byte is the type, 5 for an ASCII string and 6 for a UTF-16
        // one; the low half is the length in characters.
        const unsigned marker = p[at] >> 4;
        if (marker != 0x5 && marker != 0x6) continue;
        uint64_t count = p[at] & 0xF;
        uint64_t start = at + 1;
        // A low half of 15 means the length follows as an integer object of its own, whose low
        // half gives its size as a power of two. For 5F 10 14 the size is 1 byte, the count 20,
        // and the text starts three bytes after the marker.
        if (count == 0xF) {
            if (start >= trailer || (p[start] >> 4) != 0x1) continue;
            const size_t size = size_t(1) << (p[start] & 0xF);
            if (size > 8 || start + 1 + size > trailer) continue;
            count = be(start + 1, size);
            start += 1 + size;
        }
        const uint64_t bytes = marker == 0x5 ? count : count * 2;
        // The count is tested by itself first, because doubling a huge 8-byte count could wrap
        // round to a small number of bytes and pass the second test.
        if (count > trailer || start + bytes > trailer) continue;
        // UTF-16 is stepped by whole units, and both bytes must be zero: the letter A is stored as
        // 00 41 and is no hit.
        for (uint64_t k = 0; k < bytes; k += marker == 0x5 ? 1 : 2)
            if (p[start + k] == 0 && (marker == 0x5 || p[start + k + 1] == 0)) return true;
    }
    return false;
}

}  // namespace

// The NUL scan has to come before plist_from_memory and toJson, since a refusal is still possible
// there but not once the library asserts. From then on root owns the tree, so it is freed on the
// Damaged path too.
std::optional<Json> parsePlist(const std::string& data) {
    if (data.empty() || mayHoldNulStrings(data)) return std::nullopt;
    plist_t raw = nullptr;
    plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &raw);
    if (!raw) return std::nullopt;
    PlistPtr root(raw);
    try {
        return toJson(root.get());
    } catch (const Damaged&) {
        return std::nullopt;
    }
}

// Runs the text through expat only for its position; nothing of the content is kept. A binary
// list, or a parser that could not be created, leaves the default position.
PlistErrorPosition plistErrorPosition(const std::string& data) {
    PlistErrorPosition position;
    if (data.rfind("bplist", 0) == 0) return position;
    struct ParserFree {
        void operator()(XML_Parser p) const { XML_ParserFree(p); }
    };
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree> parser(XML_ParserCreate(nullptr));
    if (!parser) return position;
    // The root element's place, kept for XML that is sound but holds no property list.
    struct Root {
        XML_Parser parser;
        std::optional<PlistErrorPosition> at;
    } root{parser.get(), std::nullopt};
    XML_SetUserData(parser.get(), &root);
    // The handler captures nothing, as expat takes a plain function pointer; its state arrives
    // through the user data. Only the first element is recorded, and that is the root.
    XML_SetStartElementHandler(parser.get(), [](void* data, const XML_Char*, const XML_Char**) {
        auto* r = static_cast<Root*>(data);
        if (!r->at)
            r->at = PlistErrorPosition{static_cast<long>(XML_GetCurrentLineNumber(r->parser)),
                                       static_cast<long>(XML_GetCurrentColumnNumber(r->parser))};
    });
    // Fed in pieces below 2 GB, the most one call takes.
    constexpr size_t kPiece = size_t(1) << 30;
    bool failed = false;
    // The comparison is <= so that an empty text still gets one final call, with zero bytes, and
    // expat can report the missing root element.
    for (size_t at = 0; !failed && at <= data.size(); at += kPiece) {
        const size_t n = std::min(kPiece, data.size() - at);
        const bool last = at + n >= data.size();
        failed = XML_Parse(parser.get(), data.data() + at, static_cast<int>(n), last) == XML_STATUS_ERROR;
        if (last) break;
    }
    // A syntax error takes precedence over the root's place, which may have been recorded before
    // the parser reached the error.
    if (failed) {
        position.line = static_cast<long>(XML_GetCurrentLineNumber(parser.get()));
        position.column = static_cast<long>(XML_GetCurrentColumnNumber(parser.get()));
    } else if (root.at) {
        position = *root.at;
    }
    return position;
}

// A file that cannot be read gives nullopt without a log line; one that was read but not parsed is
// logged only when `what` is given.
std::optional<Json> readPlistFile(const std::string& path, const char* what) {
    gchar* raw = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &raw, &length, nullptr)) return std::nullopt;
    GCharPtr contents(raw);
    // Built with the explicit length, because a binary list holds zero bytes that would otherwise
    // end the string early.
    std::string data(contents.get(), length);
    auto parsed = parsePlist(data);
    if (!parsed && what) {
        const PlistErrorPosition at = plistErrorPosition(data);
        TSRLog("%s parse error line %ld col %ld", what, at.line, at.column);
    }
    return parsed;
}

// Gives an empty string when the library produces no text. The text is the library's allocation
// and goes back through its own release function after the copy.
std::string plistXml(const Json& value) {
    PlistPtr root(fromJson(value));
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    std::string out = xml ? std::string(xml, length) : std::string();
    if (xml) plist_to_xml_free(xml);
    return out;
}

bool writePlistFile(const std::string& path, const Json& value) {
    std::string xml = plistXml(value);
    GCharPtr dir(g_path_get_dirname(path.c_str()));
    // Missing parent folders are created for the owner alone. The result is not looked at, since
    // without the folder the write below fails and reports it.
    g_mkdir_with_parents(dir.get(), 0700);
    return g_file_set_contents(path.c_str(), xml.data(), static_cast<gssize>(xml.size()), nullptr);
}

}  // namespace platform
