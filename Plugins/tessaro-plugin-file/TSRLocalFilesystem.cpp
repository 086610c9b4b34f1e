/*
 * Carries out the page's file operations on a directory tree of the device. A typical operation
 * maps the URL to a device path below fsRoot_, asks the sandbox about that path, looks at what the
 * disk holds and then acts, answering failures as results with a file error code. Entries go the
 * opposite way: device paths are cut back to full paths and described by makeEntryForPath. The
 * root and the filesystem's name are the state the methods share.
 */
#include "TSRLocalFilesystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>

#include "TSRFilePaths.h"
#include "platform/AppSandbox.h"
#include "platform/FileAttributes.h"
#include "platform/Log.h"
#include "platform/Memory.h"
#include "platform/MimeType.h"

namespace fs = std::filesystem;

namespace {
// The one metadata key setMetadataForURL understands; a nonzero value excludes the file from
// backups, zero includes it again.
constexpr const char* kBackupKey = "com.apple.MobileBackup";

// isDirectory says something only when exists is set; a missing path reads as a non-directory.
struct PathState {
    bool exists = false;
    bool isDirectory = false;
};

// What is at a device path, following symbolic links.
PathState stateOf(const std::optional<std::string>& path) {
    struct stat st {};
    // A null path, a dangling link and a path that stat cannot reach for another reason all read
    // as missing.
    if (!path || ::stat(path->c_str(), &st) != 0) return {};
    return {true, S_ISDIR(st.st_mode)};
}

// Looks at the link itself, so a dangling link still counts as present; doRemove needs this to be
// able to delete one.
bool lexists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The iterator leaves out "." and "..", so a first item is enough to prove that the directory is
// not empty.
bool directoryHasEntries(const std::string& path) {
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    return !ec && it != fs::directory_iterator();
}

// Answers under the I/O exception status. Metadata and write failures do not come through here:
// they carry their codes under the plain error status, so the two ways must not be swapped without
// the page noticing.
TSRPluginResult ioError(int code) {
    return TSRPluginResult::resultWithStatusMessageAsInt(TSRCommandStatus_IO_EXCEPTION, code);
}

// 0 when the app sandbox lets the page reach the device path; otherwise the file error code of the
// refusal: the bundle is read only (as a write without permission), anything else is a security
// refusal. A missing path is refused as a security refusal too.
int sandboxRefusal(const std::optional<std::string>& path, platform::SandboxAccess access) {
    if (!path) return 0;  // nothing will be touched: the operation answers for itself
    auto decision = platform::AppSandbox::check(*path, access, "the file plug-in");
    if (decision) return 0;
    return decision.readOnly ? FileErrorNoModificationAllowed : FileErrorSecurity;
}
constexpr auto kRead = platform::SandboxAccess::Read;
constexpr auto kWrite = platform::SandboxAccess::Write;

// Code of a failed copy or move: read errors, full disks and missing write permission have their
// own codes; anything else keeps the code noted so far.
int copyErrorCode(int error, int noted) {
    switch (error) {
        case EIO:
        case EFBIG:
            return FileErrorNotReadable;
        case ENOSPC:
        case EDQUOT:
            return FileErrorQuotaExceeded;
        case EACCES:
        case EPERM:
        case EROFS:
            return FileErrorNoModificationAllowed;
        default:
            return noted ? noted : FileErrorInvalidModification;
    }
}

// True when the dictionary holds a number (or boolean) under the key and it is not zero.
bool numberIsTrue(const Json& dictionary, const char* key) {
    // This test also makes sure that the key exists before at() reads it below. 1, 0.5 and true
    // count as true; 0, false, a string or a missing key count as false.
    if (!TSRLocalFilesystem::valueForKeyIsNumber(dictionary, key)) return false;
    const Json& value = dictionary.at(key);
    return value.is_boolean() ? value.get<bool>() : value.get<double>() != 0;
}

// Writes everything, in blocks: the kernel takes a large buffer faster in pieces of a megabyte.
bool writeAll(int fd, const uint8_t* data, size_t size, size_t& written) {
    constexpr size_t kBlock = 1 << 20;
    written = 0;
    while (written < size) {
        ssize_t n = ::write(fd, data + written, std::min(size - written, kBlock));
        // A signal interrupted the call before anything was written, so the same piece is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        // Zero ends the loop too, or a descriptor that takes nothing would keep it running for
        // good. written still holds what went out before.
        if (n <= 0) return false;
        written += static_cast<size_t>(n);
    }
    return true;
}
}  // namespace

// The root is kept as given, with or without a trailing "/"; the two mappings between full and
// device paths handle both forms.
TSRLocalFilesystem::TSRLocalFilesystem(std::string name, std::string root) : fsRoot_(std::move(root)) {
    setName(std::move(name));
}

// ---- paths ----

std::string TSRLocalFilesystem::stripQueryParametersFromPath(const std::string& path) {
    // Undoes what TSRFilesystemURL does when it joins the query to the full path: "/a.txt?x=1"
    // becomes "/a.txt".
    size_t q = path.find('?');
    return q == std::string::npos ? path : path.substr(0, q);
}

std::optional<std::string> TSRLocalFilesystem::filesystemPathForFullPath(const std::string& fullPath) const {
    // The query goes first, so that neither a ".." nor a "/" inside it takes part in the checks
    // and the join below.
    const std::string path = stripQueryParametersFromPath(fullPath);
    // A full path names something inside this filesystem: one whose ".." segments climb above the
    // root (or that holds a NUL, which would cut the path short) names nothing.
    if (path.find('\0') != std::string::npos || tsrpath::climbsAbove(path)) return std::nullopt;
    // Root "/docs/" with "/a/" and root "/docs" with "a" both give "/docs/a"; an empty path gives
    // the root. A ".." that stays inside, as in "/a/../b", is kept in the device path, so callers
    // that compare paths normalise them first.
    std::string device;
    if (!fsRoot_.empty() && fsRoot_.back() == '/') {
        device = fsRoot_ + (!path.empty() && path.front() == '/' ? path.substr(1) : path);
    } else {
        // Always a separator after the root, so "x" cannot name the root's sibling "<root>x".
        device = fsRoot_ + (path.empty() || path.front() == '/' ? path : "/" + path);
    }
    if (device.size() > 1 && device.back() == '/') device.pop_back();
    return device;
}

// A URL of neither known form has a null full path and so names nothing on the device; callers
// must be ready for null.
std::optional<std::string> TSRLocalFilesystem::filesystemPathForURL(const TSRFilesystemURL& url) {
    if (!url.fullPath()) return std::nullopt;
    return filesystemPathForFullPath(*url.fullPath());
}

// The inverse of filesystemPathForFullPath, done on the text alone: the path must spell the root
// exactly as fsRoot_ does.
std::optional<std::string> TSRLocalFilesystem::fullPathForFileSystemPath(const std::string& path) const {
    if (path.compare(0, fsRoot_.size(), fsRoot_) != 0) return std::nullopt;
    // Only whole components of the root count: "/docs" does not hold "/docs2/x".
    const bool rootEndsWithSlash = !fsRoot_.empty() && fsRoot_.back() == '/';
    if (!rootEndsWithSlash && path.size() > fsRoot_.size() && path[fsRoot_.size()] != '/') return std::nullopt;
    // Root "/docs" turns "/docs/a" into "/a" and "/docs" into the empty path. Root "/" turns "/a"
    // into "a", and URLforFullPath supplies the missing "/".
    return path.substr(fsRoot_.size());
}

std::optional<TSRFilesystemURL> TSRLocalFilesystem::URLforFullPath(const std::optional<std::string>& fullPath) const {
    if (!fullPath) return std::nullopt;
    // Escaped before parsing, so that "#", "%" or a blank in a file name survives: "a%41" goes out
    // as "a%2541" and is decoded to "a%41" again, not to "aA".
    const std::string escaped = TSRFilesystemURL::escapePath(*fullPath);
    std::string text = kTSRFilesystemURLPrefix;
    text += "://localhost/";
    text += name();
    if (fullPath->empty() || fullPath->front() != '/') text += "/";
    text += escaped;
    TSRFilesystemURL url(text);
    // The filesystem's name goes in unescaped, so a name with characters the strict parser refuses
    // gives no URL.
    if (!url.url()) return std::nullopt;
    return url;
}

// Null when the path lies outside this filesystem's root.
std::optional<TSRFilesystemURL> TSRLocalFilesystem::URLforFilesystemPath(const std::string& path) {
    auto fullPath = fullPathForFileSystemPath(path);
    if (!fullPath) return std::nullopt;
    return URLforFullPath(fullPath);
}

std::string TSRLocalFilesystem::normalizePath(const std::string& path) {
    // The leading "/" is set aside, or the split would begin with an empty component that a ".."
    // could consume.
    const bool absolute = !path.empty() && path.front() == '/';
    std::string rest = absolute ? path.substr(1) : path;
    std::vector<std::string> components;
    size_t start = 0;
    while (true) {
        size_t slash = rest.find('/', start);
        components.push_back(rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    // Only ".." is resolved; "." and empty components stay. In "/a/b/../c" the ".." at index 2
    // takes "b" with it, and the walk goes on at index 1 with "c", giving "/a/c".
    for (size_t i = 0; i < components.size();) {
        if (components[i] != "..") {
            ++i;
            continue;
        }
        if (i > 0) {
            const auto at = components.begin() + static_cast<long>(i);
            components.erase(at - 1, at + 1);
            // Two components are gone, so the one after the pair now stands at i - 1.
            --i;
        } else {
            // Nothing is left to climb out of, so a leading ".." is dropped: "/../x" becomes "/x".
            components.erase(components.begin());
        }
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < components.size(); ++i) {
        if (i > 0) out += '/';
        out += components[i];
    }
    return out;
}

// Booleans pass as numbers, so callers that need the value must read both kinds, as numberIsTrue
// does.
bool TSRLocalFilesystem::valueForKeyIsNumber(const Json& dictionary, const std::string& key) {
    if (!dictionary.is_object()) return false;
    auto it = dictionary.find(key);
    return it != dictionary.end() && (it->is_number() || it->is_boolean());
}

bool TSRLocalFilesystem::canCopyMoveSrc(const std::string& source, const std::string& destination) {
    if (destination.find(source) == std::string::npos) return true;
    if (source.empty() || destination.size() < source.size()) return true;
    const size_t start = source.size() - 1;
    const size_t length = destination.size() - source.size();
    return destination.substr(start, length).find('/') == std::string::npos;
}

// Both sides are normalised, so "/docs/.", "/docs/a/.." and "/docs/" all count as the root
// "/docs".
bool TSRLocalFilesystem::isRoot(const std::string& devicePath) const {
    return tsrpath::lexicallyNormal(devicePath) == tsrpath::lexicallyNormal(fsRoot_);
}

// ---- MIME types ----

std::optional<std::string> TSRLocalFilesystem::getMimeTypeFromPath(const std::optional<std::string>& path) {
    if (!path) return std::nullopt;
    // The platform's own table wins; the tests below only fill in types it does not know. The name
    // alone decides, so the file need not exist.
    if (auto mime = platform::mimeTypeForFileName(*path)) return mime;
    const std::string type = platform::contentTypeForFileName(*path).value_or("");
    const std::string ext = tsrpath::extension(*path);
    if (type.find("m4a-audio") != std::string::npos) return std::string("audio/mp4");
    if (ext.find("wav") != std::string::npos) return std::string("audio/wav");
    if (ext.find("css") != std::string::npos) return std::string("text/css");
    return std::nullopt;
}

// Unlike getMimeTypeFromPath, this answers null for a missing file and a general binary type for
// an unknown extension.
std::optional<std::string> TSRLocalFilesystem::mimeTypeForFileAtPath(const std::string& path) {
    if (!stateOf(path).exists) return std::nullopt;
    return platform::mimeTypeForFileName(path).value_or("application/octet-stream");
}

// ---- entries ----

Json TSRLocalFilesystem::makeEntryForPath(const std::string& fullPath, bool isDirectory) {
    std::string path = fullPath;
    // A directory's full path ends in "/", so the root's empty path becomes "/".
    if (isDirectory && (path.empty() || path.back() != '/')) path += '/';
    Json entry = Json::object();
    entry["isFile"] = !isDirectory;
    entry["isDirectory"] = isDirectory;
    // Taken from the path as passed in, without the query and before the "/" was added.
    entry["name"] = tsrpath::lastComponent(stripQueryParametersFromPath(fullPath));
    entry["fullPath"] = path;
    entry["filesystemName"] = name();
    auto device = filesystemPathForFullPath(path);
    if (device) {
        // The disk decides here whether the URL is that of a directory, not the isDirectory
        // argument, which describes what the caller expects.
        platform::Url fileURL = platform::Url::fileURLWithPath(*device, stateOf(device).isDirectory);
        entry["nativeURL"] = transformed(fileURL).absoluteString();
    } else {
        // The key stays in the entry with a null value when the path maps to nothing, for example
        // one that climbs above the root.
        entry["nativeURL"] = nullptr;
    }
    return entry;
}

Json TSRLocalFilesystem::makeEntryForLocalURL(const TSRFilesystemURL& url) {
    auto device = filesystemPathForURL(url);
    // A refused path gives null just as a missing one does; a caller that has to tell them apart
    // must ask the sandbox itself.
    if (sandboxRefusal(device, kRead)) return nullptr;
    PathState state = stateOf(device);
    if (!state.exists || !url.fullPath()) return nullptr;
    return makeEntryForPath(*url.fullPath(), state.isDirectory);
}

TSRPluginResult TSRLocalFilesystem::entryForLocalURI(const TSRFilesystemURL& url) {
    // Asked before the entry is made, because the null from makeEntryForLocalURL no longer shows
    // whether the path was refused or is missing.
    if (int refused = sandboxRefusal(filesystemPathForURL(url), kRead)) return ioError(refused);
    Json entry = makeEntryForLocalURL(url);
    if (entry.is_null()) return ioError(FileErrorNotFound);
    return TSRPluginResult::resultWithStatusMessageAsDictionary(TSRCommandStatus_OK, std::move(entry));
}

// ---- getFile, getParent ----

TSRPluginResult TSRLocalFilesystem::getFileForURL(const TSRFilesystemURL& baseURL,
                                                  const std::optional<std::string>& requestedPath,
                                                  const Json& options) {
    // A missing option, or options that are no object, read as false.
    const bool create = numberIsTrue(options, "create");
    const bool exclusive = numberIsTrue(options, "exclusive");
    const bool getDir = numberIsTrue(options, "getDir");

    // A ":" is refused before any path is built, so a URL passed as the path ends in an encoding
    // error.
    if (!requestedPath || requestedPath->find(':') != std::string::npos) return ioError(FileErrorEncoding);

    // The requested path is taken relative to the base even with a leading "/": base "/a" and "/b"
    // give "/a/b".
    const std::string joined = tsrpath::appendComponent(baseURL.fullPath().value_or(""), *requestedPath);
    // Surplus ".." segments are dropped here, before the mapping could refuse them: base "/a" with
    // "../../x" becomes "/x", which lies inside the root.
    auto url = URLforFullPath(normalizePath(joined));
    if (!url || !url->fullPath()) return ioError(FileErrorEncoding);
    auto device = filesystemPathForURL(*url);
    if (!device) return ioError(FileErrorNotFound);
    // Read access is enough to look an entry up. Write access is asked for further down, only when
    // something is about to be created, so existing entries in read-only places can still be
    // fetched.
    if (int refused = sandboxRefusal(device, kRead)) return ioError(refused);
    const PathState state = stateOf(device);

    if (state.exists && !create && state.isDirectory != getDir) return ioError(FileErrorTypeMismatch);
    if (!state.exists && !create) return ioError(FileErrorNotFound);
    if (state.exists && create && exclusive) return ioError(FileErrorPathExists);
    if (!state.exists && create) {
        if (int refused = sandboxRefusal(device, kWrite)) return ioError(refused);
        if (getDir) {
            // Creates one level only: asking for "a/b" while "a" is missing fails and is answered
            // as an abort.
            if (::mkdir(device->c_str(), 0755) != 0) {
                TSRLog("error creating directory: %s", std::strerror(errno));
                return ioError(FileErrorAbort);
            }
        } else {
            // O_EXCL makes the call fail if something has appeared under the name since stateOf
            // looked, so a file made meanwhile is not taken for a new one.
            int fd = ::open(device->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0) return ioError(FileErrorAbort);
            ::close(fd);
        }
    }
    return TSRPluginResult::resultWithStatusMessageAsDictionary(TSRCommandStatus_OK,
                                                                makeEntryForPath(*url->fullPath(), getDir));
}

TSRPluginResult TSRLocalFilesystem::getParentForURL(const TSRFilesystemURL& url) {
    TSRFilesystemURL parent = url;
    // At the root the full path is empty and the URL stays as it is, so the root is its own
    // parent. "/a/b" leads to "/a", and "/a" to the root.
    if (url.fullPath() && !url.fullPath()->empty() && url.url())
        parent = TSRFilesystemURL(url.url()->deletingLastPathComponent());
    auto device = filesystemPathForURL(parent);
    if (int refused = sandboxRefusal(device, kRead)) return ioError(refused);
    const PathState state = stateOf(device);
    if (!state.exists || !parent.fullPath()) return ioError(FileErrorNotFound);
    return TSRPluginResult::resultWithStatusMessageAsDictionary(
        TSRCommandStatus_OK, makeEntryForPath(*parent.fullPath(), state.isDirectory));
}

// ---- metadata ----

TSRPluginResult TSRLocalFilesystem::setMetadataForURL(const TSRFilesystemURL& url, const Json& metadata) {
    auto device = filesystemPathForURL(url);
    // The device test must come first, since the path is dereferenced in the body. Metadata
    // without the backup key, a refused path and a failed change all end in the same plain error
    // without a code.
    if (device && valueForKeyIsNumber(metadata, kBackupKey) && !sandboxRefusal(device, kWrite)) {
        const bool excluded = numberIsTrue(metadata, kBackupKey);
        if (platform::setExcludedFromBackup(*device, excluded))
            return TSRPluginResult::resultWithStatus(TSRCommandStatus_OK);
    }
    return TSRPluginResult::resultWithStatus(TSRCommandStatus_ERROR);
}

void TSRLocalFilesystem::getFileMetadataForURL(const TSRFilesystemURL& url, ResultCallback callback) {
    auto device = filesystemPathForURL(url);
    if (int refused = sandboxRefusal(device, kRead)) {
        callback(TSRPluginResult::resultWithStatusMessageAsInt(TSRCommandStatus_ERROR, refused));
        return;
    }
    struct stat st {};
    // lstat describes the link itself, so size and date are not those of its target, whereas the
    // type below is looked up through the link.
    if (!device || ::lstat(device->c_str(), &st) != 0) {
        // errno is saved at once, because logging may change it. A URL that maps to nothing is
        // treated as a missing file.
        const int error = device ? errno : ENOENT;
        TSRLog("error getting metadata: %s", std::strerror(error));
        // ENOTDIR means that a file stands where the path needs a directory, as in "/a.txt/b", so
        // that path cannot exist either.
        const int code = (error == ENOENT || error == ENOTDIR) ? FileErrorNotFound : FileErrorAbort;
        callback(TSRPluginResult::resultWithStatusMessageAsInt(TSRCommandStatus_ERROR, code));
        return;
    }
    Json metadata = Json::object();
    metadata["fullPath"] = url.fullPath().value_or("");
    auto type = mimeTypeForFileAtPath(*device);
    // Null when the link's target is missing: lstat succeeds on a dangling link, but
    // mimeTypeForFileAtPath finds nothing.
    metadata["type"] = type ? Json(*type) : Json();
    metadata["name"] = tsrpath::lastComponent(*device);
    // Directories, links and devices report 0, because their st_size is not a length of file
    // content.
    metadata["size"] = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : uint64_t{0};
    // Milliseconds since 1970 with a fraction: 12 s and 500000000 ns give 12500.0.
    metadata["lastModifiedDate"] =
        static_cast<double>(st.st_mtim.tv_sec) * 1000.0 + static_cast<double>(st.st_mtim.tv_nsec) / 1.0e6;
    callback(TSRPluginResult::resultWithStatusMessageAsDictionary(TSRCommandStatus_OK, std::move(metadata)));
}

// ---- removing ----

TSRPluginResult TSRLocalFilesystem::removeFileAtURL(const TSRFilesystemURL& url) {
    auto device = filesystemPathForURL(url);
    if (!device) return ioError(FileErrorNotFound);
    if (int refused = sandboxRefusal(device, kWrite)) return ioError(refused);
    // However the path is spelled ("/", "//"), the root itself is never removed.
    if (isRoot(*device)) return ioError(FileErrorNoModificationAllowed);
    const PathState state = stateOf(device);
    if (!state.exists) return ioError(FileErrorNotFound);
    // This test is what keeps a plain removal from being recursive: doRemove deletes a directory
    // with everything in it.
    if (state.isDirectory && directoryHasEntries(*device)) return ioError(FileErrorInvalidModification);
    return doRemove(*device);
}

// Needs no look at the contents or at whether the path exists; doRemove answers for a missing one.
TSRPluginResult TSRLocalFilesystem::recursiveRemoveFileAtURL(const TSRFilesystemURL& url) {
    auto device = filesystemPathForURL(url);
    if (!device) return ioError(FileErrorNotFound);
    // The path has to be mapped before the sandbox is asked, since a null path passes
    // sandboxRefusal as nothing to refuse.
    if (int refused = sandboxRefusal(device, kWrite)) return ioError(refused);
    if (isRoot(*device)) return ioError(FileErrorNoModificationAllowed);
    return doRemove(*device);
}

TSRPluginResult TSRLocalFilesystem::doRemove(const std::string& path) {
    // "." and ".." name a directory by a spelling that cannot be removed; a recursive removal would
    // otherwise empty the directory they stand for.
    const std::string last = tsrpath::lastComponent(path);
    if (last == "." || last == "..")
        return TSRPluginResult::resultWithStatusMessageAsInt(TSRCommandStatus_ERROR, FileErrorSyntax);
    std::error_code ec;
    // remove_all treats a missing path as success with nothing removed, so the missing entry has
    // to be turned into an error here.
    if (!lexists(path)) {
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
    } else {
        fs::remove_all(path, ec);
    }
    if (!ec) return TSRPluginResult::resultWithStatus(TSRCommandStatus_OK);
    TSRLog("error removing filesystem entry at %s: %s", path.c_str(), ec.message().c_str());
    // An abort unless the system's error says more; a read-only volume counts as missing
    // permission.
    int code = FileErrorAbort;
    if (ec.value() == ENOENT) code = FileErrorNotFound;
    if (ec.value() == EACCES || ec.value() == EPERM || ec.value() == EROFS) code = FileErrorNoModificationAllowed;
    return ioError(code);
}

// ---- listing ----

TSRPluginResult TSRLocalFilesystem::readEntriesAtURL(const TSRFilesystemURL& url) {
    auto device = filesystemPathForURL(url);
    if (int refused = sandboxRefusal(device, kRead)) return ioError(refused);
    // Mapping to nothing, a missing path and a path to a plain file all end as not found, because
    // opendir opens directories only.
    DIR* dir = device ? ::opendir(device->c_str()) : nullptr;
    if (!dir) return ioError(FileErrorNotFound);
    Json entries = Json::array();
    while (dirent* item = ::readdir(dir)) {
        const std::string itemName = item->d_name;
        // These two would otherwise show up as entries for the directory itself and its parent.
        if (itemName == "." || itemName == "..") continue;
        const std::string path = tsrpath::appendComponent(*device, itemName);
        // Entries carry paths relative to the root: with root "/docs", the item "/docs/a/b" is
        // listed as "/a/b".
        auto fullPath = fullPathForFileSystemPath(path);
        if (!fullPath) continue;
        // The state follows links, so a link to a directory is listed as a directory. Entries come
        // in the order readdir gives them, unsorted, and subdirectories are not descended into.
        entries.push_back(makeEntryForPath(*fullPath, stateOf(path).isDirectory));
    }
    ::closedir(dir);
    return TSRPluginResult::resultWithStatusMessageAsArray(TSRCommandStatus_OK, std::move(entries));
}

// ---- truncating and writing ----

uint64_t TSRLocalFilesystem::truncateFile(const std::string& path, uint64_t position) {
    // Opened without O_CREAT, so a missing file is not created and answers 0.
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    uint64_t length = 0;
    // ftruncate also lengthens a file, filling the new part with zero bytes; a position beyond the
    // end is therefore valid.
    if (::ftruncate(fd, static_cast<off_t>(position)) == 0) {
        // Seeking to the position gives back the new length: position 10 answers 10. A 0 stands
        // both for a file cut to nothing and for one that could not be changed.
        off_t offset = ::lseek(fd, static_cast<off_t>(position), SEEK_SET);
        length = offset < 0 ? 0 : static_cast<uint64_t>(offset);
    }
    ::fsync(fd);
    ::close(fd);
    return length;
}

TSRPluginResult TSRLocalFilesystem::truncateFileAtURL(const TSRFilesystemURL& url, uint64_t position) {
    auto device = filesystemPathForURL(url);
    // A file the sandbox keeps the page from is answered as one that cannot be opened.
    const uint64_t length = device && !sandboxRefusal(device, kWrite) ? truncateFile(*device, position) : 0;
    return TSRPluginResult::resultWithStatusMessageAsNSUInteger(TSRCommandStatus_OK, length);
}

TSRPluginResult TSRLocalFilesystem::writeToFileAtURL(const TSRFilesystemURL& url, const uint8_t* data, size_t size,
                                                     bool append) {
    auto device = filesystemPathForURL(url);
    if (!device) return TSRPluginResult::resultWithStatusMessageAsInt(TSRCommandStatus_ERROR, FileErrorNotFound);
    if (int refused = sandboxRefusal(device, kWrite))
        return TSRPluginResult::resultWithStatusMessageAsInt(TSRCommandStatus_ERROR, refused);
    // Nothing is opened for an empty write, so no file is created and an existing one keeps its
    // content, whatever append says.
    if (size == 0) return TSRPluginResult::resultWithStatusMessageAsDouble(TSRCommandStatus_OK, 0.0);
    // A missing file is created, but not the directories above it. Without append, opening already
    // drops the old content, before the first byte is written.
    int fd = ::open(device->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
    if (fd < 0)
        return TSRPluginResult::resultWithStatusMessageAsInt(TSRCommandStatus_ERROR, FileErrorInvalidModification);
    size_t written = 0;
    // The count is what gets reported, not the return value: if the disk fills up after 1 MB of 3,
    // the answer is OK with 1048576, and the caller has to compare it with what it sent.
    writeAll(fd, data, size, written);
    ::close(fd);
    if (written == 0)
        return TSRPluginResult::resultWithStatusMessageAsInt(TSRCommandStatus_ERROR, FileErrorInvalidModification);
    return TSRPluginResult::resultWithStatusMessageAsNSUInteger(TSRCommandStatus_OK, written);
}

// ---- reading ----

namespace {
// A device file opened for reading a byte range.
struct RangeReader {
    // -1 means not opened; the destructor closes anything else.
    int fd = -1;
    uint64_t wanted = 0;    // bytes asked for (UINT64_MAX: to the end)
    uint64_t expected = 0;  // bytes the file holds in that range, as far as its size tells
    bool failed = false;

    // A null path or a failed open leaves both counts at 0, so callers must test opened() before
    // they use them.
    RangeReader(const std::optional<std::string>& path, int64_t start, int64_t end) {
        fd = path ? ::open(path->c_str(), O_RDONLY | O_CLOEXEC) : -1;
        if (fd < 0) return;
        struct stat st {};
        ::fstat(fd, &st);
        int64_t offset = 0;
        // A start of 0 or below reads from the beginning, and so does a file that cannot seek.
        if (start > 0) offset = ::lseek(fd, static_cast<off_t>(start), SEEK_SET) < 0 ? 0 : start;
        // An end before the start wraps to a huge count: the read then runs to the end of the file.
        wanted = end < 0 ? UINT64_MAX : static_cast<uint64_t>(end - start);
        // In a file of 1000 bytes, start 200 and end 500 give wanted 300, available 800 and
        // expected 300; end -1 gives expected 800. Files that are not regular count as 0 available
        // and are still read, since wanted is what limits read().
        const uint64_t available =
            S_ISREG(st.st_mode) && st.st_size > offset ? static_cast<uint64_t>(st.st_size - offset) : 0;
        expected = std::min(wanted, available);
    }
    ~RangeReader() {
        if (fd >= 0) ::close(fd);
    }
    // The object owns the descriptor, and a copy would close it a second time.
    RangeReader(const RangeReader&) = delete;
    RangeReader& operator=(const RangeReader&) = delete;

    bool opened() const { return fd >= 0; }

    // Up to `size` bytes, fewer only at the end of the file (or of the range); 0 at the end.
    size_t read(uint8_t* buffer, size_t size, uint64_t alreadyRead) {
        // alreadyRead must be the sum of what earlier calls returned and not exceed wanted, or the
        // subtraction wraps round and lifts the limit.
        size = static_cast<size_t>(std::min<uint64_t>(size, wanted - alreadyRead));
        size_t got = 0;
        // One read call may deliver less than asked for, so it is repeated until the buffer is
        // full; callers take a short result as the end.
        while (got < size) {
            ssize_t n = ::read(fd, buffer + got, size - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                failed = failed || n < 0;
                break;
            }
            got += static_cast<size_t>(n);
        }
        return got;
    }
};
}  // namespace

void TSRLocalFilesystem::readFileAtURL(const TSRFilesystemURL& url, int64_t start, int64_t end,
                                       ReadCallback callback) {
    auto device = filesystemPathForURL(url);
    // Judged by the name alone and handed to the callback on failures too.
    const std::string mimeType = getMimeTypeFromPath(device).value_or("*/*");
    if (int refused = sandboxRefusal(device, kRead)) {
        callback(std::nullopt, mimeType, refused);
        return;
    }
    RangeReader reader(device, start, end);
    if (!reader.opened()) {
        callback(std::nullopt, mimeType, FileErrorNotFound);
        return;
    }
    // A range larger than memory cannot be held: the file cannot be read, and nothing is allocated.
    if (!platform::fitsInMemory(reader.expected)) {
        callback(std::nullopt, mimeType, FileErrorNotReadable);
        return;
    }
    std::vector<uint8_t> data;
    size_t got = 0;
    try {
        // Sized from the measured length, so the usual file is read in one pass without the buffer
        // having to grow.
        data.resize(static_cast<size_t>(reader.expected));
        got = reader.read(data.data(), data.size(), 0);
        // A short read already means the end, and a reached limit leaves nothing to fetch.
        // Otherwise, a file measured at 100000 bytes that has grown to 170000 continues with
        // blocks of 65536 and 4464 bytes.
        if (!reader.failed && got == data.size() && got < reader.wanted) {
            // The file grew since it was measured, or its size is not known: read on in blocks.
            uint8_t block[64 * 1024];
            while (size_t n = reader.read(block, sizeof block, got)) {
                data.insert(data.end(), block, block + n);
                got += n;
            }
        }
    } catch (const std::bad_alloc&) {
        callback(std::nullopt, mimeType, FileErrorNotReadable);
        return;
    }
    if (reader.failed) {
        // Opening a directory for reading succeeds and only the read fails, so a directory ends
        // here as not found.
        callback(std::nullopt, mimeType, FileErrorNotFound);
        return;
    }
    // Cuts the buffer when the file has shrunk since it was measured.
    data.resize(got);
    callback(std::move(data), mimeType, 0);
}

// Encodes block by block straight into the answer, where the inherited version would first hold
// all the bytes.
void TSRLocalFilesystem::readFileAtURLAsBase64(const TSRFilesystemURL& url, int64_t start, int64_t end,
                                               PrefixFunction prefixFor, TextCallback callback) {
    auto device = filesystemPathForURL(url);
    const std::string mimeType = getMimeTypeFromPath(device).value_or("*/*");
    if (int refused = sandboxRefusal(device, kRead)) {
        callback(std::nullopt, mimeType, refused);
        return;
    }
    RangeReader reader(device, start, end);
    if (!reader.opened()) {
        callback(std::nullopt, mimeType, FileErrorNotFound);
        return;
    }
    // Four characters for every three bytes begun, plus spare room: 10 bytes need 16 characters,
    // so 1040 are reserved.
    const uint64_t textSize = (reader.expected + 2) / 3 * 4 + 1024;
    // A huge length could wrap the sum above, so the length itself is tested before the text size
    // counts.
    if (reader.expected > UINT64_MAX / 2 || !platform::fitsInMemory(textSize)) {
        callback(std::nullopt, mimeType, FileErrorNotReadable);
        return;
    }
    std::string text = prefixFor(mimeType);
    try {
        // With room for the callback script around the text, which is then built in this buffer.
        platform::reserveLargeText(text, text.size() + static_cast<size_t>(textSize));
        // Full blocks are a multiple of three bytes, so their texts join without padding; only the
        // last block may be shorter.
        std::vector<uint8_t> block(3 * 64 * 1024);
        // A full block of 196608 bytes becomes 262144 characters. read() fills the block unless
        // the end is reached, which is what keeps padding out of the middle of the text.
        uint64_t got = 0;
        while (size_t n = reader.read(block.data(), block.size(), got)) {
            got += n;
            platform::base64EncodeAppend(block.data(), n, text);
            // A short block was the last one; encoding more after it would put text behind its
            // padding.
            if (n < block.size()) break;
        }
    } catch (const std::bad_alloc&) {
        callback(std::nullopt, mimeType, FileErrorNotReadable);
        return;
    }
    // A failure halfway drops the text built so far, so the page gets either the whole range or an
    // error.
    if (reader.failed) {
        callback(std::nullopt, mimeType, FileErrorNotFound);
        return;
    }
    callback(std::move(text), mimeType, 0);
}

// ---- copying and moving ----

void TSRLocalFilesystem::copyFromOtherFilesystem(const std::string& newPath, const std::string& newFullPath,
                                                 const std::shared_ptr<TSRFileSystem>& srcFs,
                                                 const TSRFilesystemURL& srcURL, ResultCallback callback) {
    // The entry is made now: the read may answer on another thread after this filesystem is gone.
    Json entry = makeEntryForPath(newFullPath, false);
    // The source is read whole into memory. The callback captures values only and not this object,
    // so it may outlive the filesystem.
    srcFs->readFileAtURL(srcURL, 0, -1,
                         [newPath, entry = std::move(entry), callback = std::move(callback)](
                             std::optional<std::vector<uint8_t>> data, std::optional<std::string>, int error) {
                             if (!data) {
                                 // The source filesystem's own error code is passed on to the
                                 // page.
                                 callback(ioError(error));
                                 return;
                             }
                             // Written whole and atomically, replacing any file of that name.
                             if (!g_file_set_contents(newPath.c_str(), reinterpret_cast<const gchar*>(data->data()),
                                                      static_cast<gssize>(data->size()), nullptr)) {
                                 callback(ioError(FileErrorAbort));
                                 return;
                             }
                             callback(TSRPluginResult::resultWithStatusMessageAsDictionary(TSRCommandStatus_OK, entry));
                         });
}

void TSRLocalFilesystem::copyFileToURL(const TSRFilesystemURL& destURL, const std::string& newName,
                                       const std::shared_ptr<TSRFileSystem>& srcFs, const TSRFilesystemURL& srcURL,
                                       bool copy, ResultCallback callback) {
    auto destDir = filesystemPathForURL(destURL);
    // The destination directory has to exist already; it is not created along the way.
    const bool destExists = stateOf(destDir).exists;
    // The new name may not lead out of this filesystem ("..", "../x") or onto its root.
    std::optional<std::string> newPath;
    if (destDir) {
        // Normalised before the test, so the final place counts and not the spelling: with root
        // "/docs" and directory "/docs/a", the name "../b" gives "/docs/b" and passes, while
        // "../../x" gives "/x" and is refused.
        std::string joined = tsrpath::lexicallyNormal(tsrpath::appendComponent(*destDir, newName));
        if (tsrpath::isStrictlyInside(joined, fsRoot_)) newPath = std::move(joined);
    }
    auto newFullPath = newPath ? fullPathForFileSystemPath(*newPath) : std::nullopt;
    if (!destExists || !newFullPath) {
        callback(ioError(FileErrorNotFound));
        return;
    }
    if (int refused = sandboxRefusal(newPath, kWrite)) {
        callback(ioError(refused));
        return;
    }
    // Taken once, before anything changes; the checks for copying and for moving both rely on it.
    const PathState newState = stateOf(newPath);

    // Only a filesystem of this class has device paths to copy between directly; from other kinds
    // the bytes have to be read through their own interface.
    auto* localSrc = dynamic_cast<TSRLocalFilesystem*>(srcFs.get());
    if (!localSrc) {
        copyFromOtherFilesystem(*newPath, *newFullPath, srcFs, srcURL, std::move(callback));
        return;
    }

    auto srcDevice = localSrc->filesystemPathForURL(srcURL);
    // A move takes the source away as well: it needs the right to change where it lies.
    if (int refused = sandboxRefusal(srcDevice, copy ? kRead : kWrite)) {
        callback(ioError(refused));
        return;
    }
    const PathState srcState = stateOf(srcDevice);
    // A source URL that maps to nothing also reads as missing, so srcDevice holds a value from
    // here on.
    if (!srcState.exists) {
        callback(ioError(FileErrorNotFound));
        return;
    }
    const std::string srcPath = tsrpath::lexicallyNormal(*srcDevice);
    // Refuses putting an entry onto itself, and a directory onto an existing file. Both paths are
    // normalised, so a different spelling of the same place is caught.
    if (*newPath == srcPath || (srcState.isDirectory && newState.exists && !newState.isDirectory)) {
        callback(ioError(FileErrorInvalidModification));
        return;
    }
    // A filesystem's root stays where it is, as it cannot be removed either.
    if (!copy && localSrc->isRoot(srcPath)) {
        callback(ioError(FileErrorNoModificationAllowed));
        return;
    }

    int code = 0;
    std::error_code ec;
    const bool nestingOK = !srcState.isDirectory || canCopyMoveSrc(srcPath, *newPath);
    if (copy) {
        if (!nestingOK) {
            callback(ioError(FileErrorInvalidModification));
            return;
        }
        // A copy does not replace anything, unlike a move, which may replace a file or an empty
        // directory.
        if (newState.exists) {
            callback(ioError(FileErrorPathExists));
            return;
        }
        // Links are copied as links, so what they point to is not pulled into the copy.
        auto options = fs::copy_options::copy_symlinks;
        if (srcState.isDirectory) options |= fs::copy_options::recursive;
        fs::copy(srcPath, *newPath, options, ec);
    } else {
        // A file does not replace a directory, not even an empty one.
        if (!srcState.isDirectory && newState.exists && newState.isDirectory) {
            callback(ioError(FileErrorInvalidModification));
            return;
        }
        if (!nestingOK) {
            // Only noted here: rename refuses to move a directory into its own subtree, and
            // copyErrorCode then falls back on this code.
            code = FileErrorInvalidModification;
        } else if (newState.exists) {
            // Checked before remove_all, which would delete the directory's contents along with
            // it.
            if (newState.isDirectory && directoryHasEntries(*newPath)) {
                callback(ioError(FileErrorInvalidModification));
                return;
            }
            fs::remove_all(*newPath, ec);
            if (ec) {
                callback(ioError(FileErrorInvalidModification));
                return;
            }
        }
        // Within one volume this moves the entry in a single step, whatever its size.
        fs::rename(srcPath, *newPath, ec);
        if (ec && ec.value() == EXDEV && nestingOK) {
            // Another volume: copy, then remove the source once the copy is whole.
            ec.clear();
            auto options = fs::copy_options::copy_symlinks;
            if (srcState.isDirectory) options |= fs::copy_options::recursive;
            fs::copy(srcPath, *newPath, options, ec);
            // Runs only after a copy without errors, so a failed copy leaves the source in place.
            // An error in either step stays in ec and is answered below.
            if (!ec) fs::remove_all(srcPath, ec);
        }
    }
    if (!ec) {
        // The kind comes from the state taken earlier, since after a move the source path no
        // longer exists.
        callback(TSRPluginResult::resultWithStatusMessageAsDictionary(
            TSRCommandStatus_OK, makeEntryForPath(*newFullPath, srcState.isDirectory)));
        return;
    }
    callback(ioError(copyErrorCode(ec.value(), code)));
}
