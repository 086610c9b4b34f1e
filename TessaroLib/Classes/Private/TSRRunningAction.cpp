/*
 * Keeps a per-thread chain of running actions: each object becomes the innermost and its
 * destructor restores the previous one, so lifetimes must nest.
 */
#include "TSRRunningAction.h"

namespace {
thread_local const TSRRunningAction* innermost = nullptr;
}  // namespace

TSRRunningAction::TSRRunningAction(std::string service, std::string action)
    : description_("plugin '" + service + "', action '" + action + "'"), outer_(innermost) {
    innermost = this;
}

TSRRunningAction::~TSRRunningAction() { innermost = outer_; }

std::optional<std::string> TSRRunningAction::current() {
    if (!innermost) return std::nullopt;
    return innermost->description_;
}
