/*
 * Keeps a table of named handlers and gives them checked access to the fields of a JSON line.
 * Handlers enter through add() and are looked up with find(); the field readers throw BadLine,
 * naming the field and the op, when a value is missing or has the wrong type.
 */
#include "ControlOps.h"

#include <map>

#include <cstdio>

namespace controlops {
namespace {
// Built on the first call, so add() also works from static initialisers in other source files.
std::map<std::string, Handler>& registry() {
    static std::map<std::string, Handler> ops;
    return ops;
}

[[noreturn]] void wrongType(const std::string& op, const char* name, const char* what) {
    throw BadLine("field \"" + std::string(name) + "\" of op \"" + op + "\" must be " + what);
}
}  // namespace

// A duplicate name leaves the first handler in place and returns false.
bool add(const std::string& name, Handler handler) {
    auto [it, added] = registry().emplace(name, std::move(handler));
    (void)it;
    if (!added) fprintf(stderr, "control op \"%s\" registered twice; the first one stays\n", name.c_str());
    return added;
}

// The pointer stays valid while further ops are added, since std::map does not move its entries.
const Handler* find(const std::string& name) {
    auto it = registry().find(name);
    return it == registry().end() ? nullptr : &it->second;
}

// Returns a reference into line, so line must outlive it. A field that is present but null is
// returned, not reported as missing.
const Json& field(const Json& line, const std::string& op, const char* name) {
    auto it = line.find(name);
    if (it == line.end()) throw BadLine("missing field \"" + std::string(name) + "\" in op \"" + op + "\"");
    return *it;
}

std::string stringField(const Json& line, const std::string& op, const char* name) {
    const Json& value = field(line, op, name);
    if (!value.is_string()) wrongType(op, name, "a string");
    return value.get<std::string>();
}

std::optional<std::string> optionalString(const Json& line, const std::string& op, const char* name) {
    auto it = line.find(name);
    if (it == line.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) wrongType(op, name, "a string");
    return it->get<std::string>();
}

double numberField(const Json& line, const std::string& op, const char* name) {
    const Json& value = field(line, op, name);
    if (!value.is_number()) wrongType(op, name, "a number");
    return value.get<double>();
}

// Missing and null both mean "not given", but a wrong type still throws: null gives nullopt, 0
// gives 0.0, "5" throws.
std::optional<double> optionalNumber(const Json& line, const std::string& op, const char* name) {
    auto it = line.find(name);
    if (it == line.end() || it->is_null()) return std::nullopt;
    if (!it->is_number()) wrongType(op, name, "a number");
    return it->get<double>();
}

std::optional<bool> optionalBool(const Json& line, const std::string& op, const char* name) {
    auto it = line.find(name);
    if (it == line.end() || it->is_null()) return std::nullopt;
    if (!it->is_boolean()) wrongType(op, name, "true or false");
    return it->get<bool>();
}

platform::Url urlField(const Json& line, const std::string& op, const char* name) {
    std::string text = stringField(line, op, name);
    auto url = platform::Url::parse(text);
    if (!url) throw BadLine("field \"" + std::string(name) + "\" of op \"" + op + "\" is not an absolute URL: " + text);
    return *url;
}

}  // namespace controlops
