#include "platform/AppContainer.h"

#include <glib.h>

#include <filesystem>
#include <mutex>

namespace platform {
namespace {
std::mutex rootMutex;
std::string& rootSlot() {
    static std::string root;
    return root;
}
}  // namespace

void AppContainer::setRoot(const std::string& root) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(root, ec);
    for (const char* sub : {"Documents", "Library/Caches", "Library/Preferences", "tmp"})
        std::filesystem::create_directories(p / sub, ec);
    // With its symbolic links resolved, as the bundle's path is: paths the app is given are
    // resolved too (realpath), and both must agree for a path to map back into the container.
    std::filesystem::path resolved = std::filesystem::weakly_canonical(p, ec);
    std::lock_guard lock(rootMutex);
    rootSlot() = (ec ? p.lexically_normal() : resolved).string();
    while (rootSlot().size() > 1 && rootSlot().back() == '/') rootSlot().pop_back();
}

std::string AppContainer::defaultRootFor(const std::string& bundleIdentifier) {
    std::string id = bundleIdentifier.empty() ? std::string("tessaro.app") : bundleIdentifier;
    return (std::filesystem::path(g_get_user_data_dir()) / "tessaro" / id).string();
}

std::string AppContainer::root() {
    std::lock_guard lock(rootMutex);
    if (rootSlot().empty()) {
        std::error_code ec;
        rootSlot() = (std::filesystem::temp_directory_path(ec) / "tessaro-container").string();
    }
    return rootSlot();
}

std::string AppContainer::documentsPath() { return root() + "/Documents"; }
std::string AppContainer::libraryPath() { return root() + "/Library"; }
std::string AppContainer::cachesPath() { return root() + "/Library/Caches"; }
std::string AppContainer::preferencesPath() { return root() + "/Library/Preferences"; }
std::string AppContainer::tmpPath() { return root() + "/tmp"; }

}  // namespace platform
