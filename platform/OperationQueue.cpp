/*
 * Runs posted tasks one after another on a single thread. post() counts each task as external work
 * and loop() ends that count once the task is done. The destructor sets stopping, and the loop
 * leaves only when the queue is also empty.
 */
#include "platform/OperationQueue.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

#include "platform/Dispatch.h"
#include "platform/Exceptions.h"
#include "platform/Log.h"

namespace platform {

// Shared with the thread, which may outlive the queue object when the last owner let go of the
// queue from inside one of its tasks.
struct OperationQueue::State {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
};

namespace {
void runLogged(const std::function<void()>& task) {
    try {
        task();
    } catch (...) {
        TSRLog("ERROR: A queued task threw: %s", currentExceptionText().c_str());
    }
}

void loop(const std::shared_ptr<OperationQueue::State>& state) {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(state->mutex);
            state->ready.wait(lock, [&] { return state->stopping || !state->tasks.empty(); });
            if (state->tasks.empty()) return;
            // The task is moved out and run after the lock is released, so it can post further
            // tasks.
            task = std::move(state->tasks.front());
            state->tasks.pop_front();
        }
        runLogged(task);
        // Destroys what the task captured while it still counts as work in flight.
        task = nullptr;
        endExternalWork();
    }
}
}  // namespace

OperationQueue::OperationQueue()
    : state_(std::make_shared<State>()), thread_([state = state_] { loop(state); }) {}

OperationQueue::~OperationQueue() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->ready.notify_all();
    // A thread cannot join itself; the loop goes on with its own share of the state.
    if (isCurrent()) thread_.detach();
    else thread_.join();
}

void OperationQueue::post(std::function<void()> task) {
    // Counted before it is queued, or the thread could end the work before it began.
    beginExternalWork();
    {
        std::lock_guard lock(state_->mutex);
        state_->tasks.push_back(std::move(task));
    }
    state_->ready.notify_one();
}

void OperationQueue::runSync(const std::function<void()>& task) {
    // Waiting here for a task behind the current one would never end.
    if (isCurrent()) {
        runLogged(task);
        return;
    }
    std::promise<void> done;
    post([&] {
        runLogged(task);
        done.set_value();
    });
    done.get_future().wait();
}

bool OperationQueue::isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

}  // namespace platform
