// The plug-in action running on this thread, so that work it hands on (a background task) can be
// named in the log when it fails.
#pragma once
#include <optional>
#include <string>

class TSRRunningAction {
public:
    // Marks the action as running on this thread for the object's life.
    TSRRunningAction(std::string service, std::string action);
    ~TSRRunningAction();
    TSRRunningAction(const TSRRunningAction&) = delete;
    TSRRunningAction& operator=(const TSRRunningAction&) = delete;

    // "plugin 'File', action 'write'" for the innermost running action, or nullopt outside one.
    static std::optional<std::string> current();

private:
    std::string description_;
    const TSRRunningAction* outer_;
};
