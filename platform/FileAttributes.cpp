/*
 * Reports free disk space and marks files as excluded from backup. The mark is an extended
 * attribute on the file itself; where the file system refuses user attributes, or they are
 * switched off, a JSON list of paths under the container root takes its place. Reading follows the
 * same order, attribute first and then the list. The list is read and rewritten under recordMutex.
 */
#include "platform/FileAttributes.h"

#include <glib.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <mutex>

#include "platform/AppContainer.h"
#include "platform/GLibPtr.h"
#include "platform/Json.h"

namespace platform {
namespace {
constexpr const char* kAttributeName = "user.tessaro.excludedFromBackup";
std::atomic<bool> attributesUsable{true};
std::mutex recordMutex;

std::string recordPath() { return AppContainer::root() + "/.device/BackupExclusions.json"; }

// Gives one spelling per file, so that setting and looking up a mark agree: "/data/./b" and
// "/data/b" become the same key. If the path cannot be resolved, it is normalized as text alone.
std::string canonical(const std::string& path) {
    std::error_code ec;
    auto p = std::filesystem::weakly_canonical(path, ec);
    return ec ? std::filesystem::path(path).lexically_normal().string() : p.string();
}

// A missing or malformed record reads as an empty array: parsing is told not to throw, and its
// discarded result is not an array.
Json readRecord() {
    gchar* text = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(recordPath().c_str(), &text, &length, nullptr)) return Json::array();
    GCharPtr owned(text);
    Json record = Json::parse(std::string_view(text, length), nullptr, false);
    return record.is_array() ? record : Json::array();
}

bool writeRecord(const Json& record) {
    std::error_code ec;
    // The error is not checked here because the write below then fails and returns false.
    std::filesystem::create_directories(AppContainer::root() + "/.device", ec);
    std::string text = record.dump();
    return g_file_set_contents(recordPath().c_str(), text.data(), static_cast<gssize>(text.size()), nullptr);
}

// Removes every entry equal to the key, then adds it at most once, so repeated calls leave no
// duplicates. Clearing a path that is not listed changes nothing and writes no file.
bool setInRecord(const std::string& path, bool excluded) {
    std::lock_guard lock(recordMutex);
    Json record = readRecord();
    const std::string key = canonical(path);
    Json updated = Json::array();
    for (const auto& entry : record)
        if (!(entry.is_string() && entry.get<std::string>() == key)) updated.push_back(entry);
    if (excluded) updated.push_back(key);
    if (updated == record) return true;
    return writeRecord(updated);
}

bool inRecord(const std::string& path) {
    std::lock_guard lock(recordMutex);
    const std::string key = canonical(path);
    for (const auto& entry : readRecord())
        if (entry.is_string() && entry.get<std::string>() == key) return true;
    return false;
}

// Errors that mean the attribute cannot be stored on this file, for which the record is used;
// other errors make setExcludedFromBackup() fail.
bool noUserAttributes(int error) { return error == ENOTSUP || error == EPERM; }
}  // namespace

std::optional<uint64_t> freeDiskSpace(const std::string& path) {
    struct statvfs info {};
    if (statvfs(path.c_str(), &info) != 0) return std::nullopt;
    // f_bavail counts blocks available to unprivileged users, in units of f_frsize. Widening
    // before multiplying matters where the fields are 32 bits: 2,000,000 blocks of 4096 bytes are
    // 8,192,000,000 bytes.
    return static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
}

bool setExcludedFromBackup(const std::string& path, bool excluded) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return false;
    if (attributesUsable) {
        int rc = excluded ? setxattr(path.c_str(), kAttributeName, "1", 1, 0)
                          : removexattr(path.c_str(), kAttributeName);
        // ENODATA means there was no attribute to remove, which is already the wanted state.
        if (rc == 0 || (!excluded && errno == ENODATA)) {
            // A record left from an earlier fallback must not contradict the attribute.
            if (!excluded) setInRecord(path, false);
            return true;
        }
        if (!noUserAttributes(errno)) return false;
    }
    return setInRecord(path, excluded);
}

bool isExcludedFromBackup(const std::string& path) {
    if (attributesUsable) {
        char value = 0;
        ssize_t n = getxattr(path.c_str(), kAttributeName, &value, 1);
        // A one-byte attribute decides alone, even against the record. A missing, empty or longer
        // value does not return 1 and falls through to the record.
        if (n == 1) return value == '1';
    }
    return inRecord(path);
}

void setExtendedAttributesUsable(bool usable) { attributesUsable = usable; }

}  // namespace platform
