#include "platform/Plist.h"

#include <glib.h>
#include <plist/plist.h>

#include <memory>

#include "platform/GLibPtr.h"

namespace platform {
namespace {

struct PlistFree {
    void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

struct CFree {
    void operator()(char* p) const { free(p); }
};
using CString = std::unique_ptr<char, CFree>;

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
            std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(s.get()), reinterpret_cast<uint8_t*>(s.get()) + length);
            return Json::binary(std::move(bytes));
        }
        case PLIST_DATE: {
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
            for (;;) {
                char* key = nullptr;
                plist_t val = nullptr;
                plist_dict_next_item(node, it, &key, &val);
                if (!val) {
                    free(key);
                    break;
                }
                CString k(key);
                obj[k ? k.get() : ""] = toJson(val);
            }
            free(it);
            return obj;
        }
        case PLIST_UID: {
            uint64_t v = 0;
            plist_get_uid_val(node, &v);
            return v;
        }
        default:
            return nullptr;
    }
}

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
        default:
            return plist_new_string("");
    }
}

}  // namespace

std::optional<Json> parsePlist(const std::string& data) {
    if (data.empty()) return std::nullopt;
    plist_t raw = nullptr;
    plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &raw);
    if (!raw) return std::nullopt;
    PlistPtr root(raw);
    return toJson(root.get());
}

std::optional<Json> readPlistFile(const std::string& path) {
    gchar* raw = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &raw, &length, nullptr)) return std::nullopt;
    GCharPtr contents(raw);
    return parsePlist(std::string(contents.get(), length));
}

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
    g_mkdir_with_parents(dir.get(), 0700);
    return g_file_set_contents(path.c_str(), xml.data(), static_cast<gssize>(xml.size()), nullptr);
}

}  // namespace platform
