// Facts about files and volumes that the device keeps outside a file's bytes: free space of a
// volume and the exclude-from-backup flag.
//
// The flag is the user extended attribute "user.tessaro.excludedFromBackup". Where the file system
// takes no user attributes, it is kept in a record of excluded paths under the device's own folder
// (<container root>/.device/BackupExclusions.json).
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Free bytes for unprivileged use on the volume that holds the path; nullopt when unknown.
std::optional<uint64_t> freeDiskSpace(const std::string& path);

// Sets or clears the flag of an existing file or directory; false when it cannot be changed.
bool setExcludedFromBackup(const std::string& path, bool excluded);
bool isExcludedFromBackup(const std::string& path);

// Lets tests exercise the record used on file systems without user attributes.
void setExtendedAttributesUsable(bool usable);

}  // namespace platform
