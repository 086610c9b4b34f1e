// A Landlock ruleset (the kernel's unprivileged file-access confinement), built from a list of
// folders with the rights allowed beneath each, and applied to the calling thread.
//
// Landlock confines the thread that restricts itself and everything that thread starts later
// (threads, processes); other threads of the process stay free. Rights newer than the running
// kernel's ABI are left out: the ruleset then confines with what the kernel supports.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace platform {

class LandlockRuleset {
public:
    enum class Rights { ReadOnly, ReadWrite, Devices };
    struct Rule {
        std::string path;
        Rights rights;
    };

    // The kernel's Landlock ABI version; 0 when it has none (too old, or Landlock not enabled).
    static int abiVersion();
    // What the running kernel's ABI lacks of what a full ruleset confines, in words; empty when
    // nothing is missing.
    static std::string missingRights();

    // Builds the ruleset; folders that do not exist are skipped. Check valid() afterwards.
    explicit LandlockRuleset(const std::vector<Rule>& rules);
    ~LandlockRuleset();
    LandlockRuleset(const LandlockRuleset&) = delete;
    LandlockRuleset& operator=(const LandlockRuleset&) = delete;

    bool valid() const { return fd_ >= 0; }
    // Why the ruleset could not be built, when it could not.
    const std::string& error() const { return error_; }

    // Confines the calling thread (and what it starts from now on); nullopt on success, otherwise
    // why it failed. Cannot be undone.
    std::optional<std::string> restrictThisThread() const;

private:
    int fd_ = -1;
    unsigned long long handled_ = 0;
    std::string error_;
};

}  // namespace platform
