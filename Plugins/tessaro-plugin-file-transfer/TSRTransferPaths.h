// Where the files of transfers are on the device: the path of an upload source, the URL a
// download target names, and the device path that target is written to. Every transfer finds its
// files through these, so a policy on which paths an app may use applies in one place.
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "TSRFilesystemURL.h"

class TSRFile;

namespace tsrtransfer {

// Step 3 of finding an upload source: a device path, or the path of the URL the text parses to;
// nullopt as well for a path the app sandbox keeps the page from reading.
std::optional<std::string> uploadSourcePath(const std::string& source);
// A device path an upload reads (one a filesystem gave for its URL), when the app sandbox lets the
// page read it.
std::optional<std::string> readableUploadPath(const std::string& path);
// The device path of a file: URL a download reads, when the app sandbox lets the page read it.
std::optional<std::string> downloadSourcePath(const std::string& source);
// A download target as a URL: device paths (doubled "/" made single) through the file plug-in's
// filesystems, anything else parsed as a URL (escaped as a fragment when it does not parse).
std::optional<platform::Url> downloadTargetURL(const std::string& target, const std::shared_ptr<TSRFile>& filePlugin);
// The device path a download target is written to; nullopt when there is none or the app
// sandbox keeps the page from writing there.
std::optional<std::string> targetFilePath(const std::string& target, const std::shared_ptr<TSRFile>& filePlugin);

}  // namespace tsrtransfer
