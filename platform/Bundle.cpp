/*
 * Opens a directory as a bundle, reads its Info.plist once at construction and answers key lookups
 * from that copy. bundleWithPath checks the directory and settles the path before building the
 * object; resource lookups join onto the stored path and ask the disk each time. The main bundle
 * sits in a shared slot under a mutex and is null until setMainBundle fills it.
 */
#include "platform/Bundle.h"

#include <filesystem>
#include <mutex>

#include "platform/Plist.h"

namespace platform {
namespace {
std::mutex mainMutex;
std::shared_ptr<Bundle>& mainSlot() {
    static std::shared_ptr<Bundle> bundle;
    return bundle;
}
}  // namespace

Bundle::Bundle(std::string path) : path_(std::move(path)) {
    auto info = readPlistFile(path_ + "/Info.plist", "Info.plist");
    // A missing plist, or one whose top level is not a dictionary, becomes an empty object, so key
    // lookups simply find nothing.
    info_ = (info && info->is_object()) ? std::move(*info) : Json::object();
}

std::shared_ptr<Bundle> Bundle::bundleWithPath(const std::string& path) {
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_directory(path, ec)) return nullptr;
    auto canonical = std::filesystem::weakly_canonical(path, ec).string();
    return std::make_shared<Bundle>(ec ? path : canonical);
}

std::shared_ptr<Bundle> Bundle::mainBundle() {
    std::lock_guard lock(mainMutex);
    return mainSlot();
}

void Bundle::setMainBundle(std::shared_ptr<Bundle> bundle) {
    std::lock_guard lock(mainMutex);
    mainSlot() = std::move(bundle);
}

Json Bundle::objectForInfoDictionaryKey(const std::string& key) const {
    auto it = info_.find(key);
    return it == info_.end() ? Json() : *it;
}

std::string Bundle::bundleIdentifier() const {
    auto id = objectForInfoDictionaryKey("CFBundleIdentifier");
    return id.is_string() ? id.get<std::string>() : std::string();
}

std::optional<std::string> Bundle::pathForResource(const std::string& name, const std::string& type,
                                                   const std::string& directory) const {
    if (name.empty()) return std::nullopt;
    std::string file = type.empty() ? name : name + "." + type;
    std::filesystem::path p(path_);
    if (!directory.empty()) p /= directory;
    p /= file;
    std::error_code ec;
    if (!std::filesystem::exists(p, ec)) return std::nullopt;
    // Normalised as text only: "/b/x/../a.png" becomes "/b/a.png", without resolving symbolic
    // links.
    return p.lexically_normal().string();
}

}  // namespace platform
