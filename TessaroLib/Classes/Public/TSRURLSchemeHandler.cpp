#include "TSRURLSchemeHandler.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "TSRPlugin.h"
#include "TSRViewController.h"
#include "platform/AppSandbox.h"
#include "platform/Bundle.h"
#include "platform/GLibPtr.h"
#include "platform/MimeType.h"

namespace {
constexpr const char* kAppFilePrefix = "/_app_file_";

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The request path with its dot segments resolved, or nullopt when it climbs above the web
// folder (or carries a NUL byte), so a request can never read outside the folder.
std::optional<std::string> confinedPath(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return std::nullopt;
    std::string out;
    int depth = 0;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        std::string_view segment = path.substr(pos, slash == std::string_view::npos ? std::string_view::npos
                                                                                     : slash - pos);
        if (segment == "..") {
            if (depth == 0) return std::nullopt;
            out.erase(out.rfind('/'));
            --depth;
        } else if (!segment.empty() && segment != ".") {
            out += '/';
            out += segment;
            ++depth;
        }
        if (slash == std::string_view::npos) break;
        pos = slash + 1;
    }
    return out;
}

// The extension of a decoded path's last component (as Url::pathExtension reads it).
std::string extensionOf(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::string last = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    size_t dot = last.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) return "";
    return last.substr(dot + 1);
}

std::string removeAll(std::string text, std::string_view what) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
    return text;
}

// The bytes of a regular file open for reading, memory-mapped for media when possible; null when
// it cannot be read (a folder, a device, a read error).
platform::GBytesPtr readFile(int fd, bool media) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    if (media && st.st_size > 0) {
        if (GMappedFile* mapped = g_mapped_file_new_from_fd(fd, FALSE, nullptr)) {
            platform::GBytesPtr bytes(g_mapped_file_get_bytes(mapped));
            g_mapped_file_unref(mapped);  // the bytes keep the mapping
            if (bytes && g_bytes_get_size(bytes.get()) > 0) return bytes;
        }
    }
    // As much as the file held when it was opened, as a plain read of the whole file takes.
    const size_t size = static_cast<size_t>(st.st_size);
    platform::GCharPtr buffer(static_cast<gchar*>(g_malloc(size + 1)));
    size_t length = 0;
    while (length < size) {
        ssize_t n = ::read(fd, buffer.get() + length, size - length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return nullptr;
        if (n == 0) break;
        length += static_cast<size_t>(n);
    }
    return platform::GBytesPtr(g_bytes_new_take(buffer.release(), length));
}
}  // namespace

TSRURLSchemeHandler::TSRURLSchemeHandler(std::weak_ptr<TSRViewController> viewController)
    : viewController_(std::move(viewController)) {}

bool TSRURLSchemeHandler::isMediaExtension(const std::string& extension) {
    static const std::array<std::string_view, 11> media = {"m4v", "mov", "mp4", "aac",  "ac3", "aiff",
                                                           "au",  "flac", "m4a", "mp3", "wav"};
    const std::string wanted = lower(extension);
    for (auto m : media)
        if (wanted == m) return true;
    return false;
}

std::string TSRURLSchemeHandler::getMimeType(const std::string& extension) {
    if (extension.empty()) return "text/html";
    // The type database is asked once per extension: a guess takes its global lock and matches
    // globs, a good part of serving a small file.
    static std::mutex mutex;
    static std::unordered_map<std::string, std::string> known;
    {
        std::lock_guard lock(mutex);
        if (auto it = known.find(extension); it != known.end()) return it->second;
    }
    std::string type = platform::mimeTypeForExtension(extension).value_or("application/octet-stream");
    std::lock_guard lock(mutex);
    if (known.size() < 256) known.emplace(extension, type);  // page-chosen names cannot grow it without end
    return type;
}

std::optional<std::string> TSRURLSchemeHandler::mapRequestPath(const std::string& folder, const std::string& path,
                                                               const std::string& indexFile) {
    if (path.rfind(kAppFilePrefix, 0) == 0) return removeAll(path, kAppFilePrefix);
    // Every route without a file extension serves the index file.
    if (path.empty() || extensionOf(path).empty()) return folder + "/" + indexFile;
    auto inside = confinedPath(path);
    if (!inside) return std::nullopt;
    return folder + *inside;
}

const std::string& TSRURLSchemeHandler::webFolder(const std::string& bundlePath,
                                                  const std::string& wwwFolderName) const {
    if (webFolder_.path.empty() || webFolder_.bundlePath != bundlePath || webFolder_.wwwFolderName != wwwFolderName)
        webFolder_ = {bundlePath, wwwFolderName,
                      (std::filesystem::path(bundlePath) / wwwFolderName).lexically_normal().string()};
    return webFolder_.path;
}

std::optional<std::string> TSRURLSchemeHandler::filePathForURL(const platform::Url& url) const {
    auto vc = viewController_.lock();
    if (!vc) return std::nullopt;
    auto bundle = platform::Bundle::mainBundle();
    // Named without asking the disk whether it is there (a missing file is a 404 either way); a
    // web folder that is missing is never taken for the root of the file system.
    if (!bundle) return std::nullopt;
    const std::string& webFolder = this->webFolder(bundle->bundlePath(), vc->wwwFolderName());
    // Another scheme maps to the folder itself, which is no file: it ends in 404.
    // Schemes are case-insensitive, and WebKit asks in lower case whatever the preference says.
    if (!vc->appScheme() || g_ascii_strcasecmp(url.scheme().c_str(), vc->appScheme()->c_str()) != 0) return webFolder;
    // Routes get the start page, without its query.
    std::string start = vc->startPage().value_or("index.html");
    return mapRequestPath(webFolder, url.path(), start.substr(0, start.find_first_of("?#")));
}

void TSRURLSchemeHandler::startURLSchemeTask(platform::WebView& webView,
                                             const std::shared_ptr<platform::URLSchemeTask>& task) {
    (void)webView;
    if (auto vc = viewController_.lock()) {
        for (const auto& plugin : vc->pluginObjects()) {
            schemePlugin_ = plugin;
            auto taken = plugin->overrideSchemeTask(task);
            if (taken && *taken) return;
        }
    }
    answerWithFile(task, filePathForURL(task->request().url), "the app scheme handler");
}

void TSRURLSchemeHandler::answerWithFile(const std::shared_ptr<platform::URLSchemeTask>& task,
                                         std::optional<std::string> path, std::string_view feature) {
    const platform::Url& url = task->request().url;
    const std::string extension = url.pathExtension();
    const bool media = isMediaExtension(extension);
    // Device files ("/_app_file_") and the web folder alike: only what the app sandbox lets the
    // page reach is served; anything else is answered as missing.
    // The check and the read share one open file, so what is served is the file that was allowed.
    platform::GBytesPtr data;
    if (path) {
        auto opened = platform::AppSandbox::openForRead(*path, feature);
        if (opened.fd) data = readFile(opened.fd.get(), media);
    }
    const std::string mimeType = getMimeType(extension);

    platform::UrlResponse response;
    response.url = url;
    response.mimeType = mimeType;
    if (media && data) {
        response.isHTTP = false;
        response.expectedContentLength = static_cast<long long>(g_bytes_get_size(data.get()));
    } else {
        response.isHTTP = true;
        response.statusCode = data ? 200 : 404;
        response.headers = {{"Content-Type", mimeType}, {"Cache-Control", "no-cache"}};
    }
    task->didReceiveResponse(response);
    if (data && g_bytes_get_size(data.get()) > 0) task->didReceiveBytes(data.get());
    task->didFinish();
}

void TSRURLSchemeHandler::stopURLSchemeTask(platform::WebView& webView,
                                            const std::shared_ptr<platform::URLSchemeTask>& task) {
    (void)webView;
    if (auto plugin = schemePlugin_.lock()) plugin->stopSchemeTask(task);
}
