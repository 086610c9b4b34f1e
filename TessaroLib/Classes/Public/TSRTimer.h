// Named interval timers that write their length to the system log (names are case-insensitive).
#pragma once
#include <string>

class TSRTimer {
public:
    static void start(const std::string& name);
    static void stop(const std::string& name);
    static void clearAll();
};
