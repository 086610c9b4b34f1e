// The notification centre: named notifications delivered synchronously on the posting thread.
// Observers are held weakly and disappear with their object; an optional sender filter.
#pragma once
#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

struct Notification {
    std::string name;
    const void* sender = nullptr;  // identity of the object that posted (used by observer filters)
    std::any object;               // the notification's object (a URL, a dictionary, a size, ...)
};

// Names of the application's life-cycle notifications.
namespace notifications {
inline constexpr const char* kWillTerminate = "UIApplicationWillTerminateNotification";
inline constexpr const char* kDidReceiveMemoryWarning = "UIApplicationDidReceiveMemoryWarningNotification";
inline constexpr const char* kWillResignActive = "UIApplicationWillResignActiveNotification";
inline constexpr const char* kDidBecomeActive = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kWillEnterForeground = "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* kDidEnterBackground = "UIApplicationDidEnterBackgroundNotification";
}  // namespace notifications

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // The handler runs while `observer` is alive; with a sender filter only for posts from that sender.
    void addObserver(const std::shared_ptr<const void>& observer, std::string name, Handler handler,
                     const void* senderFilter = nullptr);
    // Same, keyed by a raw identity whose owner promises to call removeObserver before it dies.
    void addObserver(const void* observer, std::string name, Handler handler, const void* senderFilter = nullptr);
    void removeObserver(const void* observer);
    void removeObserver(const void* observer, const std::string& name);

    void post(const std::string& name, const void* sender = nullptr, std::any object = {});

private:
    struct Entry {
        const void* identity;
        std::weak_ptr<const void> owner;
        bool weak;
        std::string name;
        const void* senderFilter;
        std::shared_ptr<Handler> handler;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace platform
