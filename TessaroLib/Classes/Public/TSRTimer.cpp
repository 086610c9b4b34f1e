/*
 * Measures named intervals: start records a time under the lower-cased name, and stop logs the
 * elapsed milliseconds and removes the entry, so the name can be used again. The timers live in
 * one shared map whose mutex is held during each operation.
 */
#include "TSRTimer.h"

#include <chrono>
#include <mutex>
#include <unordered_map>

#include "TSRSettings.h"
#include "platform/Log.h"

namespace {
struct TSRTimerItem {
    std::string name;
    // A steady clock keeps the interval right when the system time is changed meanwhile.
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::time_point ended;
};

struct SharedTimer {
    std::mutex mutex;
    std::unordered_map<std::string, TSRTimerItem> items;
};

SharedTimer& shared() {
    static SharedTimer timer;  // created once, thread-safely, on first use
    return timer;
}
}  // namespace

void TSRTimer::start(const std::string& name) {
    auto& timer = shared();
    std::string key = tsrLowercase(name);
    std::lock_guard lock(timer.mutex);
    // A repeated start keeps the first start time, so stop measures from there.
    if (timer.items.count(key)) {
        TSRLog("Timer called '%s' already exists.", name.c_str());
        return;
    }
    timer.items.emplace(key, TSRTimerItem{name, std::chrono::steady_clock::now(), {}});
}

void TSRTimer::stop(const std::string& name) {
    auto& timer = shared();
    std::string key = tsrLowercase(name);
    std::lock_guard lock(timer.mutex);
    auto it = timer.items.find(key);
    if (it == timer.items.end()) {
        TSRLog("Timer called '%s' does not exist.", name.c_str());
        return;
    }
    it->second.ended = std::chrono::steady_clock::now();
    double ms = std::chrono::duration<double, std::milli>(it->second.ended - it->second.started).count();
    // Logs the spelling given to start; this must come before the erase, which destroys the item.
    TSRLog("[TSRTimer][%s] %fms", it->second.name.c_str(), ms);
    timer.items.erase(it);
}

void TSRTimer::clearAll() {
    auto& timer = shared();
    std::lock_guard lock(timer.mutex);
    timer.items.clear();
}
