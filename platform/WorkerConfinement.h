// The app sandbox's second wall: the worker threads of the shared concurrent queue, where plug-ins
// do their file I/O (reads, writes, copies, moves, transfers), confine themselves with Landlock.
//
// Why the workers and not the whole process: Landlock binds a thread and everything it starts, and
// the main thread starts WebKit's web and network processes (which set up a sandbox of their own
// that cannot be built under Landlock) and the desktop applications the shell hands URLs and files
// to. The workers start nothing of the kind, so they can be confined for good: once armed, each
// worker confines itself before its next task and stays confined for its life. A path that passed
// the path policy (AppSandbox.h) and was then swapped for a link out of the container is still
// refused by the kernel on a worker.
//
// A confined worker may read and write the app's data container and the temporary folder; read the
// app's bundle and what the process needs of the system (/usr, /etc, /proc, /sys, /run, ...); use
// /dev. Nothing else of the user's home.
//
// Where the kernel has no Landlock, or an older ABI lacks a right, arm() says so in one log line and
// the workers are confined with what the kernel supports (or by the path policy alone).
#pragma once
#include <string>
#include <vector>

#include "platform/Landlock.h"

namespace platform {

class WorkerConfinement {
public:
    // Builds the ruleset from the app's container and bundle as they are now and arms it; logs one
    // line saying what applies. Call once, after the container and the bundle are set. Cannot be
    // undone: meant for the app's process, never for a test process that changes containers.
    static void arm();
    static bool armed();

    // Run by every worker thread before each task: confines the thread the first time after arm().
    static void confineThisWorker();

    // The folders a confined worker may reach, for a container and a bundle.
    static std::vector<LandlockRuleset::Rule> rulesFor(const std::string& container, const std::string& bundle);
};

}  // namespace platform
