/*
 * Answers a page's file requests by handing each one to a registered filesystem object. Start-up
 * fills fileSystems_ in a fixed order, and later lookups search that list by name, by position or
 * by local path. A typical action turns its first argument into a URL and the filesystem it names,
 * calls that filesystem, and sends the result back under the command's callback id. Copies, moves,
 * reads and writes do their work in the background, and they hold the command delegate weakly so
 * that a late answer is dropped once the delegate is gone. pluginInitialize has to run before any
 * action, since without it the list is empty and nothing resolves.
 */
#include "TSRFile.h"
#include "TSRFilesystemURLProtocol.h"

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "TSRAssetLibraryFilesystem.h"
#include "TSRCommandDelegate.h"
#include "TSRSendResult.h"
#include "TSRFilePaths.h"
#include "TSRLocalFilesystem.h"
#include "TSRPluginClassRegistry.h"
#include "TSRSettings.h"
#include "TSRViewController.h"
#include "platform/AppContainer.h"
#include "platform/AppSandbox.h"
#include "platform/Base64.h"
#include "platform/Bundle.h"
#include "platform/FileAttributes.h"
#include "platform/GLibPtr.h"
#include "platform/Log.h"

namespace {
constexpr const char* kDefaultExtraFilesystems = "library,library-nosync,documents,documents-nosync,cache,bundle,root";

// Guards the slot below, which pluginInitialize writes and filePlugin reads.
std::mutex filePluginMutex;
// The slot is weak, so it does not keep the plug-in alive. Being a static inside a function, it is
// built on first use and does not depend on the order in which globals are initialised.
std::weak_ptr<TSRFile>& filePluginSlot() {
    static std::weak_ptr<TSRFile> slot;
    return slot;
}

// Wraps a FileError code as the number the page receives, with the I/O exception status. Most
// failures here take this form, but a few actions send the plain error status instead.
TSRPluginResult ioError(int code) {
    return TSRPluginResult::resultWithStatusMessageAsInt(TSRCommandStatus_IO_EXCEPTION, code);
}

// stat follows symbolic links, so a link to a directory counts as a directory. A path that cannot
// be examined counts as none.
bool isDirectoryAt(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool mayRead(const std::string& path) {
    return static_cast<bool>(platform::AppSandbox::mayRead(path, "the file plug-in"));
}

bool existsAt(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The directory flag comes from the disk at this moment, so a directory that does not exist yet is
// passed on as a non-directory. Callers should create it first.
std::string fileURLText(const std::string& path) {
    return platform::Url::fileURLWithPath(path, isDirectoryAt(path)).absoluteString();
}

// The absolute path with its symbolic links resolved as far as the path exists, ".." and "." gone.
std::string resolvingSymlinks(const std::string& path) {
    // Kept as the answer for when no part of the path resolves.
    std::string normal = tsrpath::lexicallyNormal(path);
    std::string prefix = path;
    std::string rest;
    // realpath fails if any component is missing, so the last component is moved from prefix to
    // rest until what remains exists. With "/a/link" pointing to "/b" and no "new" in it,
    // "/a/link/new/x.txt" fails twice, leaving prefix "/a/link" and rest "new/x.txt", and the
    // result is "/b/new/x.txt".
    while (!prefix.empty()) {
        // Given a null buffer, realpath allocates the result with malloc, hence the deleter that
        // calls free.
        std::unique_ptr<char, decltype(&std::free)> real(realpath(prefix.c_str(), nullptr), &std::free);
        if (real) return tsrpath::lexicallyNormal(std::string(real.get()) + (rest.empty() ? "" : "/" + rest));
        size_t slash = prefix.rfind('/');
        // Stops before the prefix would become empty. A first component directly under "/" that
        // does not exist has no link to resolve, so the lexical form is right.
        if (slash == std::string::npos || slash == 0) break;
        // Components are taken from the end, so each new one goes in front of those already
        // collected.
        rest = rest.empty() ? prefix.substr(slash + 1) : prefix.substr(slash + 1) + "/" + rest;
        prefix.resize(slash);
    }
    return normal;
}

// Each byte as the character of the same code (the page's "binary string").
std::string binaryString(const std::vector<uint8_t>& data) {
    std::string out;
    // A lower bound: bytes from 0x80 up take two bytes each, so the text can grow to twice this
    // size.
    out.reserve(data.size());
    for (uint8_t byte : data) {
        if (byte < 0x80) {
            out.push_back(static_cast<char>(byte));
        } else {
            // Codes 0x80 to 0xFF need the two-byte UTF-8 form. For 0xE9, the top two bits give
            // 0xC0 | 3 = 0xC3 and the low six give 0x80 | 0x29 = 0xA9, which is the character
            // U+00E9.
            out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return out;
}
}  // namespace

TSRFile::TSRFile() {
    // The strings are the action names and are independent of the C++ names: renaming a method
    // leaves its action as it was, while changing a string changes what callers must ask for.
    registerAction("requestFileSystem", &TSRFile::requestFileSystem);
    registerAction("requestAllFileSystems", &TSRFile::requestAllFileSystems);
    registerAction("requestAllPaths", &TSRFile::requestAllPaths);
    registerAction("resolveLocalFileSystemURI", &TSRFile::resolveLocalFileSystemURI);
    registerAction("getFile", &TSRFile::getFile);
    registerAction("getDirectory", &TSRFile::getDirectory);
    registerAction("getParent", &TSRFile::getParent);
    registerAction("setMetadata", &TSRFile::setMetadata);
    registerAction("remove", &TSRFile::remove);
    registerAction("removeRecursively", &TSRFile::removeRecursively);
    registerAction("copyTo", &TSRFile::copyTo);
    registerAction("moveTo", &TSRFile::moveTo);
    registerAction("getFileMetadata", &TSRFile::getFileMetadata);
    registerAction("readEntries", &TSRFile::readEntries);
    registerAction("readAsText", &TSRFile::readAsText);
    registerAction("readAsDataURL", &TSRFile::readAsDataURL);
    registerAction("readAsArrayBuffer", &TSRFile::readAsArrayBuffer);
    registerAction("readAsBinaryString", &TSRFile::readAsBinaryString);
    registerAction("write", &TSRFile::write);
    registerAction("truncate", &TSRFile::truncate);
    registerAction("testFileExists", &TSRFile::testFileExists);
    registerAction("testDirectoryExists", &TSRFile::testDirectoryExists);
    registerAction("getFreeDiskSpace", &TSRFile::getFreeDiskSpace);
    registerAction("_getLocalFilesystemPath", &TSRFile::_getLocalFilesystemPath);
}

// Null before pluginInitialize has run and after the plug-in is destroyed. Otherwise the caller
// gets a strong reference, so the plug-in cannot vanish while it is being used.
std::shared_ptr<TSRFile> TSRFile::filePlugin() {
    std::lock_guard lock(filePluginMutex);
    return filePluginSlot().lock();
}

// ---- start-up ----

void TSRFile::registerLocal(const std::string& name, const std::string& root) {
    registerFilesystem(std::make_shared<TSRLocalFilesystem>(name, root));
}

// The slot is filled before anything else because the loop at the end reaches the plug-in through
// filePlugin(). shared_from_this needs the object to be owned by a shared_ptr already, so this
// cannot be done in the constructor.
void TSRFile::pluginInitialize() {
    {
        std::lock_guard lock(filePluginMutex);
        filePluginSlot() = std::static_pointer_cast<TSRFile>(shared_from_this());
    }
    // tsrfile URLs are answered through the app's URL loading from here on.
    platform::UrlProtocolRegistry::registerClass(TSRFilesystemURLProtocol::protocolClass());
    // Emptied so that a second initialisation does not register everything twice. Positions
    // matter: requestFileSystem uses the page's numeric type as an index, so with both main
    // filesystems present "temporary" is 0, "persistent" is 1 and the asset library is 2.
    fileSystems_.clear();
    fileSystems_.reserve(3);
    appLibraryPath_ = platform::AppContainer::libraryPath() + "/files";
    appTempPath_ = tsrpath::lexicallyNormal(platform::AppContainer::tmpPath());
    rootDocsPath_ = platform::AppContainer::documentsPath();

    auto vc = viewController();
    std::shared_ptr<TSRSettings> settings = vc ? vc->settings() : nullptr;
    // Gives nothing when there are no settings or the value is not a string, so the callers'
    // defaults apply. Values are lower-cased, which is why they are compared with lower-case
    // literals below: "Library" matches "library".
    auto setting = [&](const char* key) -> std::optional<std::string> {
        if (!settings) return std::nullopt;
        Json value = settings->tessaroSettingForKey(key);
        if (!value.is_string()) return std::nullopt;
        return tsrLowercase(value.get<std::string>());
    };
    const std::string location = setting("iospersistentfilelocation").value_or("compatibility");

    std::error_code ec;
    // The error_code overload reports failure instead of throwing, and a directory that is already
    // there is no error. Start-up goes on without this filesystem if it cannot be created.
    std::filesystem::create_directories(appTempPath_, ec);
    if (!ec && isDirectoryAt(appTempPath_)) {
        registerLocal("temporary", appTempPath_);
    } else {
        TSRLog("Unable to create temporary directory: %s", ec ? ec.message().c_str() : "not a directory");
    }

    if (location == "library") {
        std::filesystem::create_directories(appLibraryPath_, ec);
        if (!ec && isDirectoryAt(appLibraryPath_)) {
            registerLocal("persistent", appLibraryPath_);
        } else {
            TSRLog("Unable to create library directory: %s", ec ? ec.message().c_str() : "not a directory");
        }
    } else if (location == "compatibility") {
        // Here the documents directory itself is the root, the same directory that the extra
        // filesystem "documents" uses.
        registerLocal("persistent", rootDocsPath_);
    } else {
        // Any other value leaves "persistent" unregistered, while the rest of start-up continues.
        TSRLog("File plugin configuration error: Please set iosPersistentFileLocation in config.xml to one of "
               "\"library\" (for new applications) or \"compatibility\" (for compatibility with previous "
               "versions)");
    }

    registerFilesystem(std::make_shared<TSRAssetLibraryFilesystem>(kTSRAssetsLibraryScheme));

    const std::string extras = setting("iosextrafilesystems").value_or(kDefaultExtraFilesystems);
    std::vector<std::string> identifiers;
    size_t start = 0;
    // Splits at commas without trimming, so "cache, bundle" gives "cache" and " bundle", and the
    // second is not recognised below. The piece after the last comma is stored before the loop
    // ends.
    while (true) {
        size_t comma = extras.find(',', start);
        identifiers.push_back(extras.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    auto listed = [&](const std::string& id) {
        return std::find(identifiers.begin(), identifiers.end(), id) != identifiers.end();
    };

    const std::string library = platform::AppContainer::libraryPath();
    const std::string documents = platform::AppContainer::documentsPath();
    // The two "nosync" roots are subdirectories that may not exist yet, so they are created and
    // kept out of backups before being registered. An identifier that is not listed leaves no
    // directory behind.
    for (const auto& [id, dir] : {std::pair<std::string, std::string>{"library-nosync", library + "/NoCloud"},
                                  {"documents-nosync", documents + "/NoCloud"}}) {
        if (!listed(id)) continue;
        std::filesystem::create_directories(dir, ec);
        platform::setExcludedFromBackup(dir, true);
    }

    auto bundle = platform::Bundle::mainBundle();
    std::vector<std::string> registered;
    for (const std::string& id : identifiers) {
        // An identifier repeated in the setting is registered once. Unrecognised ones are not
        // recorded, so each occurrence is logged.
        if (std::find(registered.begin(), registered.end(), id) != registered.end()) continue;
        // Stays empty for an unknown identifier, which separates that case from a root that was
        // found.
        std::optional<std::string> root;
        if (id == "library") root = library;
        else if (id == "library-nosync") root = library + "/NoCloud";
        else if (id == "documents") root = documents;
        else if (id == "documents-nosync") root = documents + "/NoCloud";
        else if (id == "cache") root = platform::AppContainer::cachesPath();
        else if (id == "root") root = "/";
        else if (id == "bundle") {
            if (!bundle) {
                // Without a bundle there is no directory to offer; an empty root would mean "/".
                TSRLog("No application bundle: the filesystem \"bundle\" is left out");
                // Recorded although nothing was registered, so a second "bundle" in the list does
                // not log the message again.
                registered.push_back(id);
                continue;
            }
            root = bundle->bundlePath();
        }
        if (!root) {
            TSRLog("Unrecognized extra filesystem identifier: %s", id.c_str());
            continue;
        }
        registered.push_back(id);
        // This finds the current plug-in through the slot set at the top of this method.
        if (auto plugin = filePlugin()) plugin->registerLocal(id, *root);
    }
}

// A null filesystem is ignored, so the entries of fileSystems_ can be used without a null check.
void TSRFile::registerFilesystem(const std::shared_ptr<TSRFileSystem>& filesystem) {
    if (!filesystem) return;
    // The delegate's transformer is fetched each time, so one installed later still applies.
    std::weak_ptr<TSRCommandDelegate> weakDelegate = commandDelegate();
    // The filesystem stores this function, so it captures the delegate weakly and does not extend
    // its life. If the delegate is gone or has no transformer, the URL comes back unchanged.
    filesystem->setUrlTransformer([weakDelegate](const platform::Url& url) {
        auto delegate = weakDelegate.lock();
        TSRUrlTransformer transformer = delegate ? delegate->urlTransformer() : nullptr;
        return transformer ? transformer(url) : url;
    });
    fileSystems_.push_back(filesystem);
}

// ---- lookups ----

std::shared_ptr<TSRFileSystem> TSRFile::fileSystemByName(const std::string& name) const {
    // The first filesystem with the name wins, so one registered later under the same name would
    // not be reached from here.
    for (const auto& filesystem : fileSystems_)
        if (filesystem->name() == name) return filesystem;
    return nullptr;
}

std::shared_ptr<TSRFileSystem> TSRFile::filesystemForURL(const TSRFilesystemURL& url) const {
    if (!url.fileSystemName()) return nullptr;
    return fileSystemByName(*url.fileSystemName());
}

std::optional<TSRFilesystemURL> TSRFile::fileSystemURLforArg(const std::string& text) const {
    if (text.rfind("file://", 0) == 0) {
        auto url = TSRFilesystemURL::parseStrict(text);
        if (!url) return std::nullopt;
        // Links are resolved before the roots are matched, so a link is placed by where it leads
        // and not by where it lies.
        return fileSystemURLforLocalPath(resolvingSymlinks(url->path()));
    }
    return TSRFilesystemURL::fileSystemURLWithString(text);
}

// Several roots can contain the same path, and "root" covers everything. The filesystem giving the
// shortest path inside itself is the one rooted deepest, so it is chosen.
std::optional<TSRFilesystemURL> TSRFile::fileSystemURLforLocalPath(const std::string& path) const {
    std::optional<TSRFilesystemURL> best;
    for (const auto& filesystem : fileSystems_) {
        if (!filesystem->offersURLforFilesystemPath()) continue;
        auto url = filesystem->URLforFilesystemPath(path);
        if (!url || !url->fullPath()) continue;
        // If one filesystem offers "/a.txt" and another "/Documents/a.txt", the first wins with 6
        // characters against 16. On a tie the strict comparison keeps the earlier registration, so
        // in compatibility mode "persistent" is preferred to "documents".
        if (!best || url->fullPath()->size() < best->fullPath()->size()) best = std::move(url);
    }
    return best;
}

// Nothing is returned for a URL without a filesystem name, for an unknown name, or for a
// filesystem that does not offer paths.
std::optional<std::string> TSRFile::filesystemPathForURL(const TSRFilesystemURL& url) const {
    if (!url.fileSystemName()) return std::nullopt;
    for (const auto& filesystem : fileSystems_)
        if (filesystem->name() == *url.fileSystemName() && filesystem->offersFilesystemPathForURL())
            return filesystem->filesystemPathForURL(url);
    return std::nullopt;
}

// An unknown filesystem name gives a JSON null, as do the other entry makers below when their
// lookup fails.
Json TSRFile::makeEntryForPath(const std::string& fullPath, const std::string& fileSystemName,
                               bool isDirectory) const {
    auto filesystem = fileSystemByName(fileSystemName);
    return filesystem ? filesystem->makeEntryForPath(fullPath, isDirectory) : Json();
}

Json TSRFile::makeEntryForLocalURL(const TSRFilesystemURL& url) const {
    auto filesystem = filesystemForURL(url);
    return filesystem ? filesystem->makeEntryForLocalURL(url) : Json();
}

Json TSRFile::makeEntryForURL(const platform::Url& url) const {
    auto fsURL = fileSystemURLforArg(url.absoluteString());
    return fsURL ? makeEntryForLocalURL(*fsURL) : Json();
}

// Goes from a local path to its best filesystem and then to an entry. Whether it is a directory is
// taken from the caller and not checked on disk.
Json TSRFile::getDirectoryEntry(const std::string& path, bool isDirectory) const {
    auto url = fileSystemURLforLocalPath(path);
    if (!url || !url->fullPath() || !url->fileSystemName()) return Json();
    return makeEntryForPath(*url->fullPath(), *url->fileSystemName(), isDirectory);
}

std::optional<std::string> TSRFile::getMimeTypeFromPath(const std::optional<std::string>& path) {
    return TSRLocalFilesystem::getMimeTypeFromPath(path);
}

std::optional<uint64_t> TSRFile::checkFreeDiskSpace(const std::string& path) { return platform::freeDiskSpace(path); }

// Decodes the percent escapes first and then escapes the whole text again, so an argument is not
// escaped twice: "a b" and "a%20b" both decode to "a b" and give the same result. Malformed
// escapes give nothing.
std::optional<std::string> TSRFile::encodePath(const std::string& text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded.push_back(text[i]);
            continue;
        }
        // Both digits must lie inside the text, so a trailing "%4" is refused, as is "%zz".
        if (i + 2 >= text.size() || !g_ascii_isxdigit(text[i + 1]) || !g_ascii_isxdigit(text[i + 2]))
            return std::nullopt;
        // For "%2F" this is 2 * 16 + 15 = 47, the slash.
        const int value = g_ascii_xdigit_value(text[i + 1]) * 16 + g_ascii_xdigit_value(text[i + 2]);
        decoded.push_back(static_cast<char>(value));
        // Skips the two digits; the loop's own increment passes the percent sign.
        i += 2;
    }
    // Escapes can spell arbitrary bytes, so the decoded text is checked as a whole. "%FF" is
    // refused because it is not UTF-8, and "%00" because this function rejects zero bytes.
    if (!g_utf8_validate_len(decoded.data(), decoded.size(), nullptr)) return std::nullopt;
    return TSRFilesystemURL::escapePath(decoded);
}

// Turns an argument into a URL with the filesystem that serves it. A missing or non-string
// argument, an unparsable URL and an unregistered filesystem all give nothing, and the callers
// report each of these as "not found".
std::optional<TSRFile::Resolved> TSRFile::resolveArgument(const TSRInvokedUrlCommand& command, size_t index) const {
    Json arg = command.argumentAtIndex(index, nullptr, TSRJsonKind::String);
    if (!arg.is_string()) return std::nullopt;
    auto url = fileSystemURLforArg(arg.get<std::string>());
    if (!url) return std::nullopt;
    auto filesystem = filesystemForURL(*url);
    if (!filesystem) return std::nullopt;
    // The shared pointer travels with the URL, so background work can go on using the filesystem
    // for as long as it holds this pair.
    return Resolved{std::move(*url), std::move(filesystem)};
}

void TSRFile::send(const TSRPluginResult& result, const TSRInvokedUrlCommand& command) {
    sendResult(result, command.callbackId());
}

// ---- actions answered on the main thread ----

void TSRFile::requestFileSystem(const TSRInvokedUrlCommand& command) {
    const int32_t type = static_cast<int32_t>(command.integerAt(0));
    const uint64_t size = static_cast<uint64_t>(command.integerAt(1));
    // The cast to unsigned makes one comparison cover both ends: a type of -1 becomes 4294967295
    // and fails like any index that is too large.
    if (static_cast<uint32_t>(type) >= fileSystems_.size()) {
        TSRLog("No filesystem of type requested");
        send(TSRPluginResult::resultWithStatusMessageAsInt(TSRCommandStatus_ERROR, FileErrorNotFound), command);
        return;
    }
    // Space is measured where the documents directory lies, whichever filesystem was asked for. If
    // it cannot be determined the request goes through, and nothing is reserved for the page.
    auto free = checkFreeDiskSpace(rootDocsPath_);
    if (free && *free < size) {
        send(ioError(FileErrorQuotaExceeded), command);
        return;
    }
    const auto& filesystem = fileSystems_[static_cast<uint32_t>(type)];
    Json answer = Json::object();
    answer["name"] = filesystem->name();
    answer["root"] = filesystem->makeEntryForPath("/", true);
    send(TSRPluginResult::resultWithStatusMessageAsDictionary(TSRCommandStatus_OK, std::move(answer)), command);
}

// The roots come in registration order, so an entry's position is also the type number that
// requestFileSystem accepts.
void TSRFile::requestAllFileSystems(const TSRInvokedUrlCommand& command) {
    Json roots = Json::array();
    for (const auto& filesystem : fileSystems_) roots.push_back(filesystem->makeEntryForPath("/", true));
    send(TSRPluginResult::resultWithStatusMessageAsArray(TSRCommandStatus_OK, std::move(roots)), command);
}

void TSRFile::requestAllPaths(const TSRInvokedUrlCommand& command) {
    const std::string library = platform::AppContainer::libraryPath();
    std::error_code ec;
    // Both directories are created before the URLs are built, because fileURLText looks at the
    // disk to tell whether a path is a directory. This happens even when "library-nosync" is not
    // among the extra filesystems.
    std::filesystem::create_directories(library + "/Cloud", ec);
    std::filesystem::create_directories(library + "/NoCloud", ec);
    platform::setExcludedFromBackup(library + "/NoCloud", true);

    auto bundle = platform::Bundle::mainBundle();
    Json paths = Json::object();
    // Without a bundle the key is still present, with a null value.
    paths["applicationDirectory"] = bundle ? Json(fileURLText(bundle->bundlePath())) : Json();
    // The directory containing the library: "/c" for a library at "/c/Library".
    paths["applicationStorageDirectory"] = fileURLText(std::filesystem::path(library).parent_path().string());
    paths["dataDirectory"] = fileURLText(library + "/NoCloud");
    paths["syncedDataDirectory"] = fileURLText(library + "/Cloud");
    paths["documentsDirectory"] = fileURLText(platform::AppContainer::documentsPath());
    paths["cacheDirectory"] = fileURLText(platform::AppContainer::cachesPath());
    paths["tempDirectory"] = fileURLText(platform::AppContainer::tmpPath());
    send(TSRPluginResult::resultWithStatusMessageAsDictionary(TSRCommandStatus_OK, std::move(paths)), command);
}

// Unlike the actions built on resolveArgument, this one normalises the escapes through encodePath
// first and answers any failure with the encoding error, including an unknown filesystem.
void TSRFile::resolveLocalFileSystemURI(const TSRInvokedUrlCommand& command) {
    Json arg = command.argumentAtIndex(0, nullptr, TSRJsonKind::String);
    std::optional<std::string> encoded = arg.is_string() ? encodePath(arg.get<std::string>()) : std::nullopt;
    auto url = encoded ? fileSystemURLforArg(*encoded) : std::nullopt;
    auto filesystem = url ? filesystemForURL(*url) : nullptr;
    if (!filesystem) {
        send(TSRPluginResult::resultWithStatusMessageAsInt(TSRCommandStatus_ERROR, FileErrorEncoding), command);
        return;
    }
    send(filesystem->entryForLocalURI(*url), command);
}

void TSRFile::getFile(const TSRInvokedUrlCommand& command) {
    auto resolved = resolveArgument(command, 0);
    if (!resolved) {
        send(ioError(FileErrorNotFound), command);
        return;
    }
    Json path = command.argumentAtIndex(1, nullptr, TSRJsonKind::String);
    // A path that is missing or not a string is passed on as absent, which leaves the filesystem
    // to decide the answer.
    std::optional<std::string> requestedPath = path.is_string() ? std::optional(path.get<std::string>()) : std::nullopt;
    send(resolved->filesystem->getFileForURL(resolved->url, requestedPath, command.argumentAtIndex(2)), command);
}

// Shares getFile by setting a "getDir" option and passing on a rebuilt command. The callback id is
// kept, so getFile's answer reaches the original caller.
void TSRFile::getDirectory(const TSRInvokedUrlCommand& command) {
    // A copy, so that adding the option does not alter the command received.
    Json arguments = command.arguments();
    Json options = Json::object();
    // The page's own options survive when they are an object; any other value is replaced by a
    // fresh one.
    if (arguments.size() > 2 && arguments[2].is_object()) options = arguments[2];
    options["getDir"] = 1;
    // getFile reads its options at index 2. With three arguments that element is replaced, and
    // with two the options are appended and land there.
    if (arguments.size() >= 3) {
        arguments[2] = std::move(options);
    } else {
        arguments.push_back(std::move(options));
    }
    getFile(TSRInvokedUrlCommand(std::move(arguments), command.callbackId(), command.className(),
                                 command.methodName()));
}

void TSRFile::getParent(const TSRInvokedUrlCommand& command) {
    auto resolved = resolveArgument(command, 0);
    send(resolved ? resolved->filesystem->getParentForURL(resolved->url) : ioError(FileErrorNotFound), command);
}

void TSRFile::setMetadata(const TSRInvokedUrlCommand& command) {
    auto resolved = resolveArgument(command, 0);
    send(resolved ? resolved->filesystem->setMetadataForURL(resolved->url, command.argumentAtIndex(1))
                  : ioError(FileErrorNotFound),
         command);
}

void TSRFile::remove(const TSRInvokedUrlCommand& command) { removeEntry(command, false); }

void TSRFile::removeRecursively(const TSRInvokedUrlCommand& command) { removeEntry(command, true); }

// Handles both removals, which differ in the filesystem method called. A URL whose path within the
// filesystem is empty or absent is refused before either is reached.
void TSRFile::removeEntry(const TSRInvokedUrlCommand& command, bool recursively) {
    auto resolved = resolveArgument(command, 0);
    if (!resolved) {
        send(ioError(FileErrorNotFound), command);
    } else if (resolved->url.fullPath().value_or("").empty()) {
        send(ioError(FileErrorNoModificationAllowed), command);  // a filesystem's root stays
    } else if (recursively) {
        send(resolved->filesystem->recursiveRemoveFileAtURL(resolved->url), command);
    } else {
        send(resolved->filesystem->removeFileAtURL(resolved->url), command);
    }
}

void TSRFile::readEntries(const TSRInvokedUrlCommand& command) {
    auto resolved = resolveArgument(command, 0);
    send(resolved ? resolved->filesystem->readEntriesAtURL(resolved->url) : ioError(FileErrorNotFound), command);
}

void TSRFile::truncate(const TSRInvokedUrlCommand& command) {
    auto resolved = resolveArgument(command, 0);
    send(resolved ? resolved->filesystem->truncateFileAtURL(resolved->url,
                                                            static_cast<uint64_t>(command.integerAt(1)))
                  : ioError(FileErrorNotFound),
         command);
}

void TSRFile::getFileMetadata(const TSRInvokedUrlCommand& command) {
    auto resolved = resolveArgument(command, 0);
    if (!resolved) {
        send(ioError(FileErrorNotFound), command);
        return;
    }
    // The filesystem may answer later and on another thread, so the callback keeps a weak delegate
    // and the callback id instead of the plug-in or the command.
    std::weak_ptr<TSRCommandDelegate> delegate = commandDelegate();
    auto callbackId = command.callbackId();
    resolved->filesystem->getFileMetadataForURL(resolved->url, [delegate, callbackId](TSRPluginResult result) {
        auto strong = delegate.lock();
        if (strong) tsrSendPluginResult(*strong, result, callbackId);
    });
}

// The argument is used as a plain path and is not parsed as a URL. The sandbox is asked before the
// disk is touched.
void TSRFile::testFileExists(const TSRInvokedUrlCommand& command) {
    Json path = command.argumentAtIndex(0, nullptr, TSRJsonKind::String);
    // A path the sandbox keeps the page from is answered as one where nothing exists.
    const bool exists = path.is_string() && mayRead(path.get<std::string>()) && existsAt(path.get<std::string>());
    send(TSRPluginResult::resultWithStatusMessageAsInt(TSRCommandStatus_OK, exists ? 1 : 0), command);
}

// Same order of checks as testFileExists, but a plain file answers 0.
void TSRFile::testDirectoryExists(const TSRInvokedUrlCommand& command) {
    Json path = command.argumentAtIndex(0, nullptr, TSRJsonKind::String);
    const bool exists = path.is_string() && mayRead(path.get<std::string>()) && isDirectoryAt(path.get<std::string>());
    send(TSRPluginResult::resultWithStatusMessageAsInt(TSRCommandStatus_OK, exists ? 1 : 0), command);
}

// The number of bytes is sent as text, and "0" also stands for space that could not be determined.
void TSRFile::getFreeDiskSpace(const TSRInvokedUrlCommand& command) {
    auto free = checkFreeDiskSpace(rootDocsPath_);
    send(TSRPluginResult::resultWithStatusMessageAsString(TSRCommandStatus_OK, std::to_string(free.value_or(0))),
         command);
}

void TSRFile::_getLocalFilesystemPath(const TSRInvokedUrlCommand& command) {
    Json arg = command.argumentAtIndex(0, nullptr, TSRJsonKind::String);
    auto url = arg.is_string() ? fileSystemURLforArg(arg.get<std::string>()) : std::nullopt;
    // Empty when the argument did not parse as well as when its filesystem has no path to give, so
    // both end in the same message.
    auto path = url ? filesystemPathForURL(*url) : std::nullopt;
    if (!path) {
        send(TSRPluginResult::resultWithStatusMessageAsString(TSRCommandStatus_ERROR,
                                                             std::string("Cannot resolve URL to a file")),
             command);
        return;
    }
    send(TSRPluginResult::resultWithStatusMessageAsString(TSRCommandStatus_OK, *path), command);
}

// ---- actions answered from the background ----

void TSRFile::copyTo(const TSRInvokedUrlCommand& command) { copyOrMove(command, true); }
void TSRFile::moveTo(const TSRInvokedUrlCommand& command) { copyOrMove(command, false); }

// Arguments are resolved and checked here, before any background work, so a bad request is
// answered at once. The transfer itself then runs in the background.
void TSRFile::copyOrMove(const TSRInvokedUrlCommand& command, bool copy) {
    auto source = resolveArgument(command, 0);
    auto destination = resolveArgument(command, 1);
    if (!source || !destination) {
        send(ioError(FileErrorNotFound), command);
        return;
    }
    std::optional<std::string> newName;
    // With no third argument the copy keeps the last component of the source URL as its name. A
    // third argument that is present but not a string gives no name and ends in the encoding error
    // below.
    if (command.arguments().size() < 3) {
        if (source->url.url()) newName = source->url.url()->lastPathComponent();
    } else {
        Json arg = command.argumentAtIndex(2, nullptr, TSRJsonKind::String);
        if (arg.is_string()) newName = arg.get<std::string>();
    }
    if (!newName || newName->find(':') != std::string::npos) {
        send(ioError(FileErrorEncoding), command);
        return;
    }
    auto delegate = commandDelegate();
    // Without a delegate there is neither a way to start the work nor anyone to answer.
    if (!delegate) return;
    std::weak_ptr<TSRCommandDelegate> weakDelegate = delegate;
    auto callbackId = command.callbackId();
    // The URLs and filesystems are moved into the task because the locals here are gone by the
    // time it runs.
    delegate->runInBackground([source = std::move(*source), destination = std::move(*destination),
                               newName = std::move(*newName), copy, weakDelegate, callbackId] {
        // The destination does the work and is given the source filesystem, so the two may be of
        // different kinds, as when an asset is copied into a local filesystem.
        destination.filesystem->copyFileToURL(destination.url, newName, source.filesystem, source.url, copy,
                                              [weakDelegate, callbackId](TSRPluginResult result) {
                                                  auto strong = weakDelegate.lock();
                                                  if (strong) tsrSendPluginResult(*strong, result, callbackId);
                                              });
    });
}

void TSRFile::readAsText(const TSRInvokedUrlCommand& command) { readFile(command, ReadKind::Text); }
void TSRFile::readAsDataURL(const TSRInvokedUrlCommand& command) { readFile(command, ReadKind::DataURL); }
void TSRFile::readAsArrayBuffer(const TSRInvokedUrlCommand& command) { readFile(command, ReadKind::ArrayBuffer); }
void TSRFile::readAsBinaryString(const TSRInvokedUrlCommand& command) { readFile(command, ReadKind::BinaryString); }

// Serves four actions by two routes: array buffers and data URLs are read directly as base64,
// while text and binary strings need the raw bytes first.
void TSRFile::readFile(const TSRInvokedUrlCommand& command, ReadKind kind) {
    auto resolved = resolveArgument(command, 0);
    if (!resolved) {
        send(ioError(FileErrorNotFound), command);
        return;
    }
    // Text requests carry their encoding at index 1, so their range is at 2 and 3. The other kinds
    // have it at 1 and 2.
    size_t firstRangeArgument = 1;
    if (kind == ReadKind::Text) {
        firstRangeArgument = 2;
        Json encoding = command.argumentAtIndex(1, nullptr, TSRJsonKind::String);
        // The comparison ignores case, so "utf-8" is accepted, but "UTF8" is not.
        if (!encoding.is_string() || g_ascii_strcasecmp(encoding.get_ref<const std::string&>().c_str(), "UTF-8") != 0) {
            TSRLog("Only UTF-8 encodings are currently supported by readAsText");
            send(ioError(FileErrorEncoding), command);
            return;
        }
    }
    const int64_t start = command.integerAt(firstRangeArgument);
    const int64_t end = command.integerAt(firstRangeArgument + 1);
    auto delegate = commandDelegate();
    if (!delegate) return;
    std::weak_ptr<TSRCommandDelegate> weakDelegate = delegate;
    auto callbackId = command.callbackId();
    // Results are handed over, not copied: a read's message can be many megabytes.
    auto answer = [weakDelegate, callbackId](TSRPluginResult result) {
        auto strong = weakDelegate.lock();
        if (strong) tsrSendPluginResult(*strong, std::move(result), callbackId);
    };
    if (kind == ReadKind::ArrayBuffer || kind == ReadKind::DataURL) {
        // The bytes go straight into their base64 text as they are read.
        delegate->runInBackground([resolved = std::move(*resolved), start, end, kind, answer] {
            // A function and not a string because the MIME type is not known here; the filesystem
            // supplies it. For "image/png" a data URL starts with "data:image/png;base64,", and an
            // array buffer gets no prefix.
            auto prefix = [kind](const std::string& mimeType) {
                return kind == ReadKind::DataURL ? "data:" + mimeType + ";base64," : std::string();
            };
            resolved.filesystem->readFileAtURLAsBase64(
                resolved.url, start, end, prefix,
                [kind, answer](std::optional<std::string> text, std::optional<std::string>, int error) {
                    // Absent text marks a failure, and the error code has a meaning in that case.
                    // An empty file gives present but empty text and so is a success.
                    if (!text) {
                        answer(ioError(error));
                    } else if (kind == ReadKind::DataURL) {
                        answer(TSRPluginResult::resultWithStatusMessageAsString(TSRCommandStatus_OK, std::move(text)));
                    } else {
                        // The binary message form, from text already encoded.
                        Json form = Json::object();
                        form["TSRType"] = "ArrayBuffer";
                        form["data"] = std::move(*text);
                        answer(TSRPluginResult::resultWithStatusMessageAsDictionary(TSRCommandStatus_OK,
                                                                                    std::move(form)));
                    }
                });
        });
        return;
    }
    delegate->runInBackground([resolved = std::move(*resolved), start, end, kind, answer] {
        resolved.filesystem->readFileAtURL(
            resolved.url, start, end,
            [kind, answer](std::optional<std::vector<uint8_t>> data, std::optional<std::string>, int error) {
                // Tests for absent data, not empty data, so reading an empty file succeeds.
                if (!data) {
                    answer(ioError(error));
                    return;
                }
                TSRPluginResult result;
                if (kind == ReadKind::Text) {
                    // The check covers just the bytes read, so a range that ends inside a
                    // multi-byte character fails with the encoding error even if the file is
                    // valid. A zero byte fails as well.
                    if (!g_utf8_validate_len(reinterpret_cast<const char*>(data->data()), data->size(), nullptr)) {
                        answer(ioError(FileErrorEncoding));
                        return;
                    }
                    // The bytes are copied into the text, not moved, because the vector itself is
                    // handed to the result further down.
                    result = TSRPluginResult::resultWithStatusMessageAsString(TSRCommandStatus_OK,
                                                                              std::string(data->begin(), data->end()));
                } else {
                    result = TSRPluginResult::resultWithStatusMessageAsString(TSRCommandStatus_OK, binaryString(*data));
                }
                // The raw bytes travel with the result on the native side.
                result.setAssociatedObject(std::make_shared<const std::vector<uint8_t>>(std::move(*data)));
                answer(std::move(result));
            });
    });
}

void TSRFile::write(const TSRInvokedUrlCommand& command) {
    auto delegate = commandDelegate();
    if (!delegate) return;
    std::weak_ptr<TSRCommandDelegate> weakDelegate = delegate;
    auto resolved = resolveArgument(command, 0);
    // Read here on the calling thread, along with the target, so the task starts with both
    // settled.
    const uint64_t position = static_cast<uint64_t>(command.integerAt(2));
    // A copy of a command shares its arguments: the data are not copied for the background.
    delegate->runInBackground([resolved = std::move(resolved), command, position, weakDelegate] {
        // Capturing by reference is fine because this function is called within the task and never
        // stored.
        auto answer = [&](const TSRPluginResult& result) {
            auto strong = weakDelegate.lock();
            if (strong) tsrSendPluginResult(*strong, result, command.callbackId());
        };
        // An unresolved target is also reported from the background, so every answer of this
        // action takes the same route.
        if (!resolved) {
            answer(ioError(FileErrorNotFound));
            return;
        }
        // A write at a position keeps what lies before it and replaces the rest.
        resolved->filesystem->truncateFileAtURL(resolved->url, position);
        // Stands in for missing data. It is a static object so that the reference below binds to
        // something lasting, and both branches stay references, which avoids copying a large
        // argument.
        static const Json none;
        const Json& data = command.arguments().size() > 1 ? command.arguments()[1] : none;
        if (data.is_string()) {
            const std::string& text = data.get_ref<const std::string&>();
            if (g_utf8_validate_len(text.data(), text.size(), nullptr)) {
                // Appending is right because the file was just cut at the position: writing "abc"
                // at 5 to "helloworld" leaves "hello" and gives "helloabc".
                answer(resolved->filesystem->writeToFileAtURL(
                    resolved->url, reinterpret_cast<const uint8_t*>(text.data()), text.size(), true));
            } else {
                // Invalid bytes are replaced by U+FFFD, which takes three bytes in UTF-8, so more
                // bytes may be written than were sent. The size passed on is therefore that of the
                // repaired text.
                std::string valid =
                    platform::takeString(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
                answer(resolved->filesystem->writeToFileAtURL(
                    resolved->url, reinterpret_cast<const uint8_t*>(valid.data()), valid.size(), true));
            }
        } else if (data.is_binary()) {
            // Binary data is written as it is, with no check or conversion, through a reference to
            // the command's own buffer.
            const auto& bytes = data.get_binary();
            answer(resolved->filesystem->writeToFileAtURL(resolved->url, bytes.data(), bytes.size(), true));
        } else {
            // Reached for missing data, null, numbers, arrays and objects. This answer is a
            // message with the plain error status, not a FileError code.
            answer(TSRPluginResult::resultWithStatusMessageAsString(TSRCommandStatus_ERROR,
                                                                    std::string("Invalid parameter type")));
        }
    });
}

TSR_REGISTER_PLUGIN(TSRFile)
