// The app's data container: a directory of its own holding Documents/, Library/ and tmp/.
#pragma once
#include <string>

namespace platform {

class AppContainer {
public:
    // Sets the container's root and creates its standard folders.
    static void setRoot(const std::string& root);
    // The default root for a bundle identifier: a folder under the user's data directory.
    static std::string defaultRootFor(const std::string& bundleIdentifier);

    static std::string root();
    static std::string documentsPath();
    static std::string libraryPath();
    static std::string cachesPath();
    static std::string preferencesPath();
    static std::string tmpPath();
};

}  // namespace platform
