/*
 * Builds one Landlock ruleset for the process and lets each worker thread apply it to itself.
 * arm() publishes the finished ruleset through an atomic pointer, and confineThisWorker() picks it
 * up before a task. As long as the pointer is null, workers run their tasks without a Landlock
 * restriction.
 */
#include "platform/WorkerConfinement.h"

#include <glib.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/AppSandbox.h"
#include "platform/Log.h"

namespace platform {
namespace {

// Set once by arm() and kept for the life of the process: workers read it without a lock.
std::atomic<const LandlockRuleset*> armedRuleset{nullptr};
// Shared by all workers, so a failure that hits each of them is logged once.
std::once_flag failureLogged;

}  // namespace

// Landlock adds up the rights of all rules that cover a path, so a container below /opt stays
// writable although /opt itself is read-only. With both arguments given the list has 18 rules:
// container, bundle, temporary folder, 14 system folders and /dev. An empty argument adds no rule.
std::vector<LandlockRuleset::Rule> WorkerConfinement::rulesFor(const std::string& container,
                                                               const std::string& bundle) {
    using R = LandlockRuleset::Rights;
    std::vector<LandlockRuleset::Rule> rules;
    if (!container.empty()) rules.push_back({container, R::ReadWrite});
    if (!bundle.empty()) rules.push_back({bundle, R::ReadOnly});
    rules.push_back({g_get_tmp_dir(), R::ReadWrite});
    for (const char* system : {"/usr", "/lib", "/lib32", "/lib64", "/libx32", "/bin", "/sbin", "/etc", "/opt",
                               "/proc", "/sys", "/run", "/var/lib", "/var/cache"})
        rules.push_back({system, R::ReadOnly});
    rules.push_back({"/dev", R::Devices});
    return rules;
}

void WorkerConfinement::arm() {
    if (armed()) return;
    const int abi = LandlockRuleset::abiVersion();
    if (abi == 0) {
        TSRLog("App sandbox: the kernel offers no Landlock, so the worker threads are confined by the app "
               "sandbox's path policy alone");
        return;
    }
    // Kept for the life of the process, like the workers that use it.
    auto ruleset = std::make_unique<LandlockRuleset>(rulesFor(AppSandbox::containerRoot(), AppSandbox::bundleRoot()));
    // Returning here frees the ruleset and leaves armedRuleset null, so armed() stays false.
    if (!ruleset->valid()) {
        TSRLog("App sandbox: Landlock could not be set up (%s), so the worker threads are confined by the app "
               "sandbox's path policy alone",
               ruleset->error().c_str());
        return;
    }
    const std::string missing = LandlockRuleset::missingRights();
    if (missing.empty())
        TSRLog("App sandbox: worker threads doing file I/O are confined with Landlock (ABI %d) to the app's "
               "container, its bundle and the system",
               abi);
    else
        TSRLog("App sandbox: worker threads doing file I/O are confined with Landlock (ABI %d); this kernel "
               "cannot confine %s, which stays unconfined",
               abi, missing.c_str());
    // The release store pairs with the acquire loads below: a worker that sees the pointer also
    // sees the ruleset fully built.
    armedRuleset.store(ruleset.release(), std::memory_order_release);
}

bool WorkerConfinement::armed() { return armedRuleset.load(std::memory_order_acquire) != nullptr; }

void WorkerConfinement::confineThisWorker() {
    thread_local bool confined = false;
    if (confined) return;
    const LandlockRuleset* ruleset = armedRuleset.load(std::memory_order_acquire);
    // The flag is still false here, so a worker that ran tasks before arm() looks again at its
    // next one.
    if (!ruleset) return;
    // Set before the attempt, so a failure is not repeated for every task, and a success does not
    // stack a further Landlock layer on the thread each time.
    confined = true;
    if (auto failure = ruleset->restrictThisThread())
        std::call_once(failureLogged, [&] {
            TSRLog("App sandbox: a worker thread could not confine itself with Landlock (%s)", failure->c_str());
        });
}

}  // namespace platform
