// Path text helpers shared by the filesystems: components, joins and containment tests on
// "/"-separated paths, done on the text alone (the disk is not consulted).
#pragma once
#include <string>
#include <string_view>

namespace tsrpath {

// The last component, ignoring trailing "/"; "/" for "/", empty for the empty path.
std::string lastComponent(std::string_view path);
// The extension of the last component without the dot, or empty.
std::string extension(std::string_view path);
// base and component joined with one "/", doubled "/" collapsed and a trailing "/" removed.
std::string appendComponent(std::string_view base, std::string_view component);
// True when the ".." segments of the path would climb above where it starts.
bool climbsAbove(std::string_view path);
// The path with "." and ".." resolved (".." never climbing above the start) and doubled "/" collapsed.
std::string lexicallyNormal(std::string_view path);
// True when path is below root ("/" holds every other absolute path). Both are taken lexically normal.
bool isStrictlyInside(std::string_view path, std::string_view root);

}  // namespace tsrpath
