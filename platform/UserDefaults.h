// User defaults: a property list per application in the data container's Library/Preferences.
#pragma once
#include <mutex>
#include <string>

#include "platform/Json.h"

namespace platform {

class UserDefaults {
public:
    // The defaults of the running application (file named after the main bundle's identifier).
    static UserDefaults& standard();
    // Forgets what was loaded, so the next access reads the file again (after the container changes).
    static void resetStandard();

    explicit UserDefaults(std::string filePath);

    Json objectForKey(const std::string& key);
    void setObject(const Json& value, const std::string& key);  // null removes
    void removeObject(const std::string& key);
    Json dictionaryRepresentation();
    const std::string& filePath() const { return path_; }

private:
    void loadLocked();
    void saveLocked();
    std::mutex mutex_;
    std::string path_;
    Json values_;
    bool loaded_ = false;
};

}  // namespace platform
