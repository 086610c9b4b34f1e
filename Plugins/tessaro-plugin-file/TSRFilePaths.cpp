/*
 * Splits "/"-separated paths into segments and builds the containment tests on them. climbsAbove
 * and lexicallyNormal walk the same segment list, so doubled and trailing "/" count for nothing in
 * either, and isStrictlyInside compares two results of lexicallyNormal. Nothing here keeps state.
 */
#include "TSRFilePaths.h"

#include <vector>

#include "platform/MimeType.h"

namespace tsrpath {
namespace {
// The views point into the caller's text, which must outlive them. Empty segments are dropped:
// "/a//b/" gives "a" and "b".
std::vector<std::string_view> segments(std::string_view path) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) out.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}
}  // namespace

std::string lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == "/") return "/";
    size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string extension(std::string_view path) { return platform::fileNameExtension(path); }

std::string appendComponent(std::string_view base, std::string_view component) {
    std::string joined(base);
    if (!joined.empty() && !component.empty()) joined += '/';
    joined += component;
    std::string out;
    out.reserve(joined.size());
    // The base may end in "/" and the component may start with one: "/a/" and "/b" join as
    // "/a///b" and collapse to "/a/b".
    for (char c : joined)
        if (!(c == '/' && !out.empty() && out.back() == '/')) out.push_back(c);
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

bool climbsAbove(std::string_view path) {
    long depth = 0;
    for (auto segment : segments(path)) {
        if (segment == "..") {
            // Tested at every step and not at the end: "../a" finishes at depth 0 and still
            // climbs.
            if (--depth < 0) return true;
        } else if (segment != ".") {
            ++depth;
        }
    }
    return false;
}

std::string lexicallyNormal(std::string_view path) {
    std::vector<std::string_view> kept;
    for (auto segment : segments(path)) {
        if (segment == ".") continue;
        if (segment == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(segment);
    }
    std::string out = !path.empty() && path.front() == '/' ? "/" : "";
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) out += '/';
        out += kept[i];
    }
    return out;
}

bool isStrictlyInside(std::string_view path, std::string_view root) {
    const std::string p = lexicallyNormal(path), r = lexicallyNormal(root);
    if (r == "/") return p.size() > 1 && p.front() == '/';
    // With root "/docs", "/docs2/x" fails on the "2" where a "/" must stand, and "/docs" itself is
    // too short.
    return p.size() > r.size() + 1 && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/';
}

}  // namespace tsrpath
