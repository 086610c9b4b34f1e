// Which folder the alternate engine serves as its web root at start: the bundle's web folder, or
// a downloaded snapshot of the web app recorded in the user defaults (kept only while the app
// binary stays the same version).
#pragma once
#include <string>

class TSRSettings;

// User-defaults keys.
inline constexpr const char* kTSRWKServerBasePathKey = "serverBasePath";
inline constexpr const char* kTSRWKLastBinaryVersionCodeKey = "lastBinaryVersionCode";
inline constexpr const char* kTSRWKLastBinaryVersionNameKey = "lastBinaryVersionName";

namespace TSRWKStartPath {

// The folder of the snapshots: Library/NoCloud/nimbra_built_snapshots in the app's container.
std::string snapshotsFolder();
// True (after recording the bundle's versions and clearing "serverBasePath") when the bundle's
// "CFBundleVersion" or "CFBundleShortVersionString" differs from the last start's.
bool isNewBinary();
// The web root to serve at start ("DisableDeploy" keeps the bundle's web folder and leaves the
// recorded versions alone).
std::string getStartPath(const TSRSettings& settings);
// The last path component of a folder path ("/a/b/" gives "b").
std::string lastPathComponent(std::string path);

}  // namespace TSRWKStartPath
