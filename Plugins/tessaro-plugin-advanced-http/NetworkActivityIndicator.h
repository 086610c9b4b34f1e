// Counts running requests process-wide and shows the device's network activity indicator while
// any runs.
#pragma once
#include <mutex>

class NetworkActivityIndicator {
public:
    static NetworkActivityIndicator& sharedActivityIndicator();

    void startActivity();
    // Does nothing when no activity is counted.
    void stopActivity();
    void stopAllActivity();
    int counter() const;

private:
    void show(bool visible);
    mutable std::mutex mutex_;
    int counter_ = 0;
    bool visible_ = false;
};
