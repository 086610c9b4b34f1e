// Turns commands from the page into plug-in action calls, in arrival order, in short turns of
// the main loop so the page and the interface stay responsive.
#pragma once
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "TSRInvokedUrlCommand.h"

class TSRViewController;

class TSRCommandQueue : public std::enable_shared_from_this<TSRCommandQueue> {
public:
    explicit TSRCommandQueue(std::weak_ptr<TSRViewController> viewController);

    // Queues a batch given as JSON text (an array of command entries). Texts of 4096 characters
    // or more are parsed on a worker thread; batches still run in the order they arrived.
    void enqueueCommandBatch(std::string batchText);
    // Runs queued commands for at most about 8 ms, then yields to the main loop. Main thread only.
    void executePending();
    // Runs one command now; true when the action was found and called.
    bool execute(const TSRInvokedUrlCommand& command);
    // Asks the page for its pending commands and runs them.
    void fetchCommandsFromJs();
    bool currentlyExecuting() const { return startExecutionTime_ > 0; }
    void dispose() { viewController_.reset(); }

    // Commands still waiting (for tests and diagnostics).
    size_t pendingBatchCount() const { return queue_.size(); }

    static constexpr size_t kBackgroundParseThreshold = 4096;
    static constexpr double kMaxExecutionSeconds = 0.008;
    static constexpr double kThreadWarningMs = 10.0;

private:
    // Empty while its batch is parsed in the background; holds the parsed batch afterwards.
    struct BatchHolder {
        std::mutex lock;
        bool ready = false;
        Json batch;
        size_t next = 0;
    };
    static void fill(BatchHolder& holder, Json parsed);

    std::weak_ptr<TSRViewController> viewController_;
    std::deque<std::shared_ptr<BatchHolder>> queue_;
    double startExecutionTime_ = 0;
};
