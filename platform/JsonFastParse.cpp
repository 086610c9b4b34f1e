/*
 * Parses text with simdjson, then copies its tree recursively into the Json type. A failure in
 * either step gives nullopt, never a partial tree.
 */
#include "platform/JsonFastParse.h"

#include <simdjson.h>

namespace platform {
namespace {

// On false, out may be half filled, so the caller must discard it.
bool convert(const simdjson::dom::element& element, Json& out) {
    using simdjson::dom::element_type;
    switch (element.type()) {
        case element_type::ARRAY: {
            simdjson::dom::array array;
            if (element.get(array) != simdjson::SUCCESS) return false;
            out = Json::array();
            auto& items = out.get_ref<Json::array_t&>();
            items.reserve(array.size());
            for (simdjson::dom::element child : array) {
                // Appends a null and fills it in place, which saves building the child elsewhere
                // and moving it in.
                items.emplace_back();
                if (!convert(child, items.back())) return false;
            }
            return true;
        }
        case element_type::OBJECT: {
            simdjson::dom::object object;
            if (element.get(object) != simdjson::SUCCESS) return false;
            // Starting from a fresh object means that, when a key repeats, nothing of its earlier
            // value remains.
            out = Json::object();
            for (simdjson::dom::key_value_pair field : object) {
                // A repeated key keeps its first place and its last value, as the ordinary parser does.
                if (!convert(field.value, out[std::string(field.key)])) return false;
            }
            return true;
        }
        case element_type::INT64: {
            int64_t v = 0;
            if (element.get(v) != simdjson::SUCCESS) return false;
            out = v;
            return true;
        }
        // simdjson uses this type only above the int64 range: 5 arrives as a signed integer,
        // 9223372036854775808 as an unsigned one.
        case element_type::UINT64: {
            uint64_t v = 0;
            if (element.get(v) != simdjson::SUCCESS) return false;
            out = v;
            return true;
        }
        case element_type::DOUBLE: {
            double v = 0;
            if (element.get(v) != simdjson::SUCCESS) return false;
            out = v;
            return true;
        }
        case element_type::STRING: {
            std::string_view v;
            if (element.get(v) != simdjson::SUCCESS) return false;
            out = std::string(v);
            return true;
        }
        case element_type::BOOL: {
            bool v = false;
            if (element.get(v) != simdjson::SUCCESS) return false;
            out = v;
            return true;
        }
        case element_type::NULL_VALUE:
            out = nullptr;
            return true;
    }
    return false;
}

}  // namespace

std::optional<Json> parseJsonFast(std::string_view text) {
    // One parser per thread: batches are parsed on the main thread and on workers.
    thread_local simdjson::dom::parser parser;
    simdjson::dom::element root;
    // The true lets simdjson copy the text into a padded buffer, since it may read past the end of
    // its input; callers need not provide padding.
    if (parser.parse(text.data(), text.size(), true).get(root) != simdjson::SUCCESS) return std::nullopt;
    Json out;
    // The elements point into the parser's memory, which this thread's next parse reuses, so
    // everything is copied out before returning.
    if (!convert(root, out)) return std::nullopt;
    return out;
}

}  // namespace platform
