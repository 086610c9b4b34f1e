#include "platform/AppSandbox.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <climits>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/AppContainer.h"
#include "platform/Bundle.h"
#include "platform/Log.h"

namespace platform {
namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit on links followed in one lookup

std::atomic<bool> sandboxOn{true};
std::mutex stateMutex;

std::set<std::string, std::less<>>& loggedFeatures() {
    static std::set<std::string, std::less<>> features;
    return features;
}

void splitInto(std::deque<std::string>& out, const std::string& path, bool front) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        if (slash > start) parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    if (front)
        out.insert(out.begin(), parts.begin(), parts.end());
    else
        out.insert(out.end(), parts.begin(), parts.end());
}

std::string parentOf(const std::string& resolved) {
    size_t slash = resolved.rfind('/');
    return slash == std::string::npos ? std::string() : resolved.substr(0, slash);
}

bool isWithin(const std::string& path, const std::string& root) {
    if (root.empty()) return false;
    if (root == "/") return true;
    return path.size() >= root.size() && path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/');
}

// The canonical form of a root, recomputed only when the root itself changes.
std::string canonicalRoot(const std::string& raw, std::string& cachedRaw, std::string& cachedCanonical) {
    if (raw.empty()) return {};
    std::lock_guard lock(stateMutex);
    if (raw != cachedRaw) {
        cachedRaw = raw;
        cachedCanonical = AppSandbox::canonicalPath(raw).value_or("");
    }
    return cachedCanonical;
}

void logFirstRefusal(std::string_view feature, SandboxAccess access, const SandboxDecision& decision,
                     const std::string& asked) {
    {
        std::lock_guard lock(stateMutex);
        if (!loggedFeatures().emplace(feature).second) return;
    }
    const std::string featureText(feature);
    TSRLog("App sandbox: %s may not %s %s: %s. The app reaches only its data container and, read only, its "
           "bundle (--no-app-sandbox turns this off); further refusals of %s are not logged",
           featureText.c_str(), access == SandboxAccess::Read ? "read" : "write", asked.c_str(),
           decision.reason.c_str(), featureText.c_str());
}

// The process's folder of open files in /proc, opened once: a link in it is then one look-up away
// instead of a walk through /proc and self. -1 when /proc is not there.
int openFilesFolder() {
    static const int folder = ::open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
    return folder;
}

// The real path of an open file, as the kernel holds it; nullopt when /proc cannot tell.
std::optional<std::string> pathOfOpenFile(int fd) {
    char name[16];
    std::snprintf(name, sizeof name, "%d", fd);
    char target[PATH_MAX];
    ssize_t n = ::readlinkat(openFilesFolder(), name, target, sizeof target);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof target || target[0] != '/') return std::nullopt;
    return std::string(target, static_cast<size_t>(n));
}

// Where the kernel itself resolves an existing path to: one open and one readlink instead of a
// look-up per component. nullopt when the path does not exist (or /proc is not there).
std::optional<std::string> resolvedByKernel(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!fd) return std::nullopt;
    return pathOfOpenFile(fd.get());
}

// A root folder held open, so that files beneath it are opened relative to it.
struct OpenRoot {
    std::string raw;
    std::shared_ptr<UniqueFd> folder;  // shared: a caller keeps it open while the root changes
};

std::shared_ptr<UniqueFd> openRoot(const std::string& raw, OpenRoot& slot) {
    std::lock_guard lock(stateMutex);
    if (raw != slot.raw || !slot.folder) {
        slot.raw = raw;
        slot.folder = std::make_shared<UniqueFd>(::open(raw.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    return *slot.folder ? slot.folder : nullptr;
}

void forgetRoot(OpenRoot& slot) {
    std::lock_guard lock(stateMutex);
    slot.folder.reset();
}

// Opens `path` when it names a file beneath `root`, the kernel refusing every step that would
// leave the root's folder (a "..", an absolute or climbing link, a /proc link): whatever opens
// lies inside the root's real folder, known without asking for the file's real path. An empty
// fd when the path is not beneath the root or the kernel would leave it; the full judgement
// decides those.
UniqueFd openBeneath(const std::string& path, const std::string& root, OpenRoot& slot, int flags) {
    if (root.empty() || path.size() <= root.size() + 1 || path.compare(0, root.size(), root) != 0 ||
        path[root.size()] != '/' || root == "/")
        return {};
    static std::atomic<bool> unsupported{false};  // a kernel (or filter) without openat2
    if (unsupported.load(std::memory_order_relaxed)) return {};
    auto folder = openRoot(root, slot);
    if (!folder) return {};
    open_how how{};
    how.flags = static_cast<uint64_t>(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const char* relative = path.c_str() + root.size() + 1;
    long fd = ::syscall(SYS_openat2, folder->get(), relative, &how, sizeof how);
    if (fd < 0 && (errno == ENOSYS || errno == EPERM)) unsupported.store(true, std::memory_order_relaxed);
    // The root was removed (or replaced): opened afresh next time.
    if (fd < 0 && errno == ENOENT) forgetRoot(slot);
    return UniqueFd(fd < 0 ? -1 : static_cast<int>(fd));
}

}  // namespace

std::optional<std::string> AppSandbox::canonicalPath(const std::string& input) {
    if (input.empty() || input.find('\0') != std::string::npos) return std::nullopt;
    if (auto resolved = resolvedByKernel(input)) return resolved;
    // Not there (yet): walked component by component, following links as the kernel would.
    std::deque<std::string> todo;
    if (input.front() != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd)) return std::nullopt;
        splitInto(todo, cwd, false);
    }
    splitInto(todo, input, false);

    std::string resolved;  // empty stands for "/"
    bool missing = false;  // a component did not exist: the rest can only be taken as written
    int links = 0;
    while (!todo.empty()) {
        std::string part = std::move(todo.front());
        todo.pop_front();
        if (part == ".") continue;
        if (part == "..") {
            resolved = parentOf(resolved);
            continue;
        }
        std::string next = resolved + "/" + part;
        struct stat st {};
        if (missing || ::lstat(next.c_str(), &st) != 0) {
            missing = true;
            resolved = std::move(next);
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            // Followed also when it dangles: creating a file through it would land where it points.
            if (++links > kMaxLinks) return std::nullopt;
            std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
            ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
            if (n <= 0 || static_cast<size_t>(n) >= target.size()) return std::nullopt;
            std::string link(target.data(), static_cast<size_t>(n));
            if (link.front() == '/') resolved.clear();
            splitInto(todo, link, true);
            continue;
        }
        resolved = std::move(next);
    }
    return resolved.empty() ? std::string("/") : resolved;
}

std::string AppSandbox::containerRoot() {
    static std::string raw, canonical;
    return canonicalRoot(AppContainer::root(), raw, canonical);
}

std::string AppSandbox::bundleRoot() {
    static std::string raw, canonical;
    auto bundle = Bundle::mainBundle();
    return canonicalRoot(bundle ? bundle->bundlePath() : std::string(), raw, canonical);
}

namespace {
// The decision on a path whose canonical form is known (nullopt: it could not be resolved).
SandboxDecision judge(const std::optional<std::string>& canonical, const std::string& path, SandboxAccess access,
                      std::string_view feature) {
    SandboxDecision decision;
    if (!canonical) {
        decision.reason = "the path cannot be resolved (empty, a NUL byte or a loop of symbolic links)";
    } else {
        decision.canonicalPath = *canonical;
        if (isWithin(*canonical, AppSandbox::containerRoot())) {
            decision.allowed = true;
        } else if (isWithin(*canonical, AppSandbox::bundleRoot())) {
            decision.allowed = access == SandboxAccess::Read;
            decision.readOnly = !decision.allowed;
            if (!decision.allowed) decision.reason = "it lies in the app's bundle, which is read only";
        } else {
            decision.reason = *canonical == path ? std::string("it lies outside the app's container and bundle")
                                                 : "it resolves to " + *canonical +
                                                       ", outside the app's container and bundle";
        }
    }
    if (!decision.allowed) logFirstRefusal(feature, access, decision, path);
    return decision;
}
}  // namespace

SandboxDecision AppSandbox::check(const std::string& path, SandboxAccess access, std::string_view feature) {
    if (!enabled()) {
        SandboxDecision decision;
        decision.allowed = true;  // judged by nothing, so not resolved either
        return decision;
    }
    return judge(canonicalPath(path), path, access, feature);
}

AppSandbox::OpenedFile AppSandbox::openForRead(const std::string& path, std::string_view feature) {
    OpenedFile opened;
    // Not blocking: a FIFO must not hold up the caller on open.
    constexpr int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (path.find('\0') != std::string::npos) {
        opened.decision = mayRead(path, feature);
        return opened;
    }
    // The common case, the app's own files: opened beneath the root they name, in one call and
    // without the real-path look-up. Anything else (links out and back, kernels without it) takes
    // the full judgement below, which decides the same way.
    if (enabled()) {
        static OpenRoot container, bundle;
        opened.fd = openBeneath(path, AppContainer::root(), container, flags);
        if (!opened.fd) {
            auto main = Bundle::mainBundle();
            if (main) opened.fd = openBeneath(path, main->bundlePath(), bundle, flags);
        }
        if (opened.fd) {
            opened.decision.allowed = true;
            return opened;
        }
    }
    opened.fd.reset(::open(path.c_str(), flags));
    if (!opened.fd) {
        // Nothing to read; judged all the same, so a refusal is logged as for any other access.
        opened.decision = mayRead(path, feature);
        return opened;
    }
    if (!enabled()) {
        opened.decision.allowed = true;
        return opened;
    }
    std::optional<std::string> real = pathOfOpenFile(opened.fd.get());
    opened.decision = judge(real ? real : canonicalPath(path), path, SandboxAccess::Read, feature);
    if (!opened.decision) opened.fd.reset();
    return opened;
}

SandboxDecision AppSandbox::mayRead(const std::string& path, std::string_view feature) {
    return check(path, SandboxAccess::Read, feature);
}

SandboxDecision AppSandbox::mayWrite(const std::string& path, std::string_view feature) {
    return check(path, SandboxAccess::Write, feature);
}

void AppSandbox::setEnabled(bool enabled) { sandboxOn.store(enabled); }

bool AppSandbox::enabled() { return sandboxOn.load(); }

void AppSandbox::resetLoggedFeatures() {
    std::lock_guard lock(stateMutex);
    loggedFeatures().clear();
}

}  // namespace platform
