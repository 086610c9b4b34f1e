// An application bundle on disk: resource lookup and its Info.plist values.
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "platform/Json.h"

namespace platform {

class Bundle {
public:
    // nullptr when the path is not a directory.
    static std::shared_ptr<Bundle> bundleWithPath(const std::string& path);

    // The running application's bundle; set once at start (or by a test).
    static std::shared_ptr<Bundle> mainBundle();
    static void setMainBundle(std::shared_ptr<Bundle> bundle);

    const std::string& bundlePath() const { return path_; }
    // The Info.plist dictionary (empty object when there is none).
    const Json& infoDictionary() const { return info_; }
    // null when the key is absent.
    Json objectForInfoDictionaryKey(const std::string& key) const;
    std::string bundleIdentifier() const;

    // Full path of name(.type) in the bundle (or its subdirectory), or nullopt when no such file exists.
    std::optional<std::string> pathForResource(const std::string& name, const std::string& type = "",
                                               const std::string& directory = "") const;

    // Use bundleWithPath; public only so that make_shared can reach it.
    explicit Bundle(std::string path);

private:
    std::string path_;
    Json info_;
};

}  // namespace platform
