/*
 * Serves key-value settings from a property list that is read on first access and written back in
 * full after each change. One mutex guards the shared standard instance, and another in each
 * object guards its values; the functions ending in Locked expect the latter to be held.
 */
#include "platform/UserDefaults.h"

#include <memory>

#include "platform/AppContainer.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/Plist.h"

namespace platform {
namespace {
std::mutex standardMutex;
std::unique_ptr<UserDefaults>& standardSlot() {
    static std::unique_ptr<UserDefaults> slot;
    return slot;
}
}  // namespace

UserDefaults& UserDefaults::standard() {
    std::lock_guard lock(standardMutex);
    auto& slot = standardSlot();
    if (!slot) {
        auto bundle = Bundle::mainBundle();
        std::string id = bundle ? bundle->bundleIdentifier() : std::string();
        if (id.empty()) id = "tessaro.app";
        slot = std::make_unique<UserDefaults>(AppContainer::preferencesPath() + "/" + id + ".plist");
    }
    return *slot;
}

void UserDefaults::resetStandard() {
    std::lock_guard lock(standardMutex);
    // Destroys the instance, so a reference obtained from standard() must not be used after this.
    standardSlot().reset();
}

UserDefaults::UserDefaults(std::string filePath) : path_(std::move(filePath)) {}

void UserDefaults::loadLocked() {
    if (loaded_) return;
    // Set before reading, so a missing or malformed file is not tried again; the values then start
    // out as an empty object.
    loaded_ = true;
    auto stored = readPlistFile(path_);
    values_ = (stored && stored->is_object()) ? std::move(*stored) : Json::object();
}

void UserDefaults::saveLocked() {
    if (!writePlistFile(path_, values_)) TSRLog("Failed to write user defaults to %s", path_.c_str());
}

Json UserDefaults::objectForKey(const std::string& key) {
    std::lock_guard lock(mutex_);
    loadLocked();
    auto it = values_.find(key);
    // A null result means the key is absent, which fits setObject erasing a key when given null.
    return it == values_.end() ? Json() : *it;
}

void UserDefaults::setObject(const Json& value, const std::string& key) {
    std::lock_guard lock(mutex_);
    loadLocked();
    if (value.is_null())
        values_.erase(key);
    else
        values_[key] = value;
    saveLocked();
}

// Takes no lock here, because setObject locks the same non-recursive mutex.
void UserDefaults::removeObject(const std::string& key) { setObject(Json(), key); }

Json UserDefaults::dictionaryRepresentation() {
    std::lock_guard lock(mutex_);
    loadLocked();
    return values_;
}

}  // namespace platform
