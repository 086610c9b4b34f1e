#include "platform/Landlock.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

// The C library offers no wrappers for these calls; the kernel's header gives the numbers and types.
// Our own copies of the structures hold only the fields we set, which every ABI accepts.
struct RulesetAttr {
    unsigned long long handledAccessFs;
};
struct __attribute__((packed)) PathBeneathAttr {
    unsigned long long allowedAccess;
    int parentFd;
};

constexpr unsigned long long bit(int n) { return 1ULL << n; }
// Rights of ABI 1 (bits 0 to 12), REFER (ABI 2) and TRUNCATE (ABI 3).
constexpr unsigned long long kExecute = bit(0), kWriteFile = bit(1), kReadFile = bit(2), kReadDir = bit(3);
constexpr unsigned long long kAbi1 = bit(13) - 1;
constexpr unsigned long long kRefer = bit(13);
constexpr unsigned long long kTruncate = bit(14);
// The rights that apply to a file (not a folder) as a rule's target.
constexpr unsigned long long kFileRights = kExecute | kWriteFile | kReadFile | kTruncate;

unsigned long long handledFor(int abi) {
    unsigned long long rights = kAbi1;
    if (abi >= 2) rights |= kRefer;
    if (abi >= 3) rights |= kTruncate;
    return rights;
}

unsigned long long allowedFor(LandlockRuleset::Rights rights) {
    switch (rights) {
        case LandlockRuleset::Rights::ReadOnly:
            return kExecute | kReadFile | kReadDir;
        case LandlockRuleset::Rights::Devices:
            return kReadFile | kWriteFile | kReadDir | kTruncate;
        case LandlockRuleset::Rights::ReadWrite:
            break;
    }
    return ~0ULL;
}

std::string errnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

int LandlockRuleset::abiVersion() {
    long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return abi < 0 ? 0 : static_cast<int>(abi);
}

std::string LandlockRuleset::missingRights() {
    const int abi = abiVersion();
    if (abi == 0) return "all of Landlock";
    std::string missing;
    if (abi < 2) missing = "moving files between folders (ABI 2)";
    if (abi < 3) missing += std::string(missing.empty() ? "" : " and ") + "truncating files (ABI 3)";
    return missing;
}

LandlockRuleset::LandlockRuleset(const std::vector<Rule>& rules) {
    const int abi = abiVersion();
    if (abi == 0) {
        error_ = "the kernel offers no Landlock";
        return;
    }
    handled_ = handledFor(abi);
    RulesetAttr attr{handled_};
    long fd = ::syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0U);
    if (fd < 0) {
        error_ = errnoText("landlock_create_ruleset");
        return;
    }
    fd_ = static_cast<int>(fd);
    for (const auto& rule : rules) {
        int target = ::open(rule.path.c_str(), O_PATH | O_CLOEXEC);
        if (target < 0) continue;  // a folder this machine does not have
        struct stat st {};
        ::fstat(target, &st);
        unsigned long long allowed = allowedFor(rule.rights) & handled_;
        if (!S_ISDIR(st.st_mode)) allowed &= kFileRights;
        PathBeneathAttr beneath{allowed, target};
        if (::syscall(SYS_landlock_add_rule, fd_, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0U) != 0 && error_.empty())
            error_ = errnoText(("landlock_add_rule " + rule.path).c_str());
        ::close(target);
    }
}

LandlockRuleset::~LandlockRuleset() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> LandlockRuleset::restrictThisThread() const {
    if (fd_ < 0) return error_.empty() ? std::string("no ruleset") : error_;
    // Required of an unprivileged thread; it only keeps what this thread starts from gaining
    // privileges through set-user-ID programs.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errnoText("prctl(PR_SET_NO_NEW_PRIVS)");
    if (::syscall(SYS_landlock_restrict_self, fd_, 0U) != 0) return errnoText("landlock_restrict_self");
    return std::nullopt;
}

}  // namespace platform
