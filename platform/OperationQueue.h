// A serial queue of tasks on a thread of its own: the queue on which a service delivers the
// events of its connections, in the order they were posted. Tasks in flight count as background
// work, so runUntilIdle waits for them.
#pragma once
#include <functional>
#include <memory>
#include <thread>

namespace platform {

class OperationQueue {
public:
    OperationQueue();
    // Runs what is still queued, then stops its thread (which may be the calling one).
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    // Any thread; never runs the task synchronously.
    void post(std::function<void()> task);
    // Runs the task on the queue and waits for it; runs it at once when called on the queue.
    void runSync(const std::function<void()>& task);
    bool isCurrent() const;

    struct State;

private:
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace platform
