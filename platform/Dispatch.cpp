#include "platform/Dispatch.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Log.h"
#include "platform/WorkerConfinement.h"

namespace platform {
namespace {

std::thread::id& mainThreadId() {
    static std::thread::id id = std::this_thread::get_id();
    return id;
}

std::atomic<int> backgroundInFlight{0};

// Nothing thrown by a task may unwind into GLib or end a worker thread (and with it the process).
void runGuarded(Task& task, const char* where) {
    try {
        task();
    } catch (...) {
        TSRLog("ERROR: A task on the %s threw: %s", where, currentExceptionText().c_str());
    }
}

// The loop's context, kept from the main thread so that other threads never ask GLib for it.
std::atomic<GMainContext*> mainContext{nullptr};

GMainContext* context() {
    GMainContext* ctx = mainContext.load(std::memory_order_acquire);
    return ctx ? ctx : g_main_context_default();
}

// After WebKit's IPC and dispatch (G_PRIORITY_HIGH_IDLE) and input (G_PRIORITY_DEFAULT), before
// GTK's drawing (G_PRIORITY_HIGH_IDLE + 20): a deferred bridge result reaches the page in the frame
// it was made in, and the page's messages and the user's input still come first.
constexpr int kMainQueuePriority = G_PRIORITY_HIGH_IDLE + 10;

// The main queue: one source on the main context with a FIFO of tasks. Any thread appends under
// the mutex; only a post from another thread that finds the queue empty wakes the loop
// (g_main_context_wakeup, the one call GLib documents as safe from any thread), so a batch of posts
// costs one wake-up. A turn runs the tasks queued when it started, one at a time from the front,
// so a task that turns the loop itself (the source may recurse) still sees the rest in order.
class MainQueue {
public:
    MainQueue() {
        static GSourceFuncs funcs{prepare, check, dispatch, nullptr, nullptr, nullptr};
        source_ = g_source_new(&funcs, sizeof(Source));
        reinterpret_cast<Source*>(source_)->queue = this;
        g_source_set_priority(source_, kMainQueuePriority);
        g_source_set_can_recurse(source_, TRUE);
        g_source_set_name(source_, "main queue");
        g_source_attach(source_, context());
    }

    void post(Task task) {
        bool wake;
        {
            std::lock_guard lock(mutex_);
            wake = tasks_.empty();
            tasks_.push_back({nextSequence_++, std::move(task)});
        }
        // The main thread is not waiting in poll while it posts: the next prepare sees the task.
        if (wake && !isMainThread()) g_main_context_wakeup(context());
    }

private:
    struct Source {
        GSource base;
        MainQueue* queue;
    };
    struct Entry {
        uint64_t sequence;
        Task task;
    };

    bool ready() {
        std::lock_guard lock(mutex_);
        return !tasks_.empty();
    }

    void runTurn() {
        uint64_t end;
        {
            std::lock_guard lock(mutex_);
            end = nextSequence_;
        }
        for (;;) {
            Task task;
            {
                std::lock_guard lock(mutex_);
                if (tasks_.empty() || tasks_.front().sequence >= end) return;
                task = std::move(tasks_.front().task);
                tasks_.pop_front();
            }
            runGuarded(task, "main queue");
        }
    }

    static gboolean prepare(GSource* source, gint* timeout) {
        *timeout = -1;
        return reinterpret_cast<Source*>(source)->queue->ready();
    }
    static gboolean check(GSource* source) { return reinterpret_cast<Source*>(source)->queue->ready(); }
    static gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
        reinterpret_cast<Source*>(source)->queue->runTurn();
        return G_SOURCE_CONTINUE;
    }

    GSource* source_ = nullptr;  // attached for the life of the process
    std::mutex mutex_;
    std::deque<Entry> tasks_;
    uint64_t nextSequence_ = 0;
};

// Never destroyed, like the context it lives on: tasks still queued at exit are dropped unrun rather
// than torn down after the objects they refer to.
MainQueue& mainQueue() {
    static MainQueue& queue = *new MainQueue;
    return queue;
}

gboolean runTaskOnce(gpointer data) {
    runGuarded(*static_cast<Task*>(data), "main queue");
    return G_SOURCE_REMOVE;
}

void destroyTask(gpointer data) { std::unique_ptr<Task> owned(static_cast<Task*>(data)); }

// Main thread only.
void addTimeout(double seconds, Task task) {
    GSource* source = g_timeout_source_new(static_cast<guint>(std::max(0.0, seconds) * 1000.0 + 0.5));
    // GLib takes ownership of the task through the destroy notify.
    g_source_set_callback(source, runTaskOnce, std::make_unique<Task>(std::move(task)).release(), destroyTask);
    g_source_attach(source, context());
    g_source_unref(source);
}

// A small fixed pool: the shared concurrent queue of default priority.
class WorkerPool {
public:
    WorkerPool() {
        unsigned n = std::max(2u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { loop(); });
    }
    ~WorkerPool() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_all();
        for (auto& t : threads_) t.join();
    }
    void submit(Task task) {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        cv_.notify_one();
    }

private:
    void loop() {
        for (;;) {
            Task task;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
                if (tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            // Armed once the app's container is known: from then on this thread is confined.
            WorkerConfinement::confineThisWorker();
            runGuarded(task, "background queue");
            task = nullptr;
            backgroundInFlight.fetch_sub(1);
            g_main_context_wakeup(context());
        }
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Task> tasks_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

WorkerPool& pool() {
    static WorkerPool p;
    return p;
}

GMainLoop* currentLoop = nullptr;

}  // namespace

void initMainThread() {
    mainThreadId() = std::this_thread::get_id();
    mainContext.store(g_main_context_default(), std::memory_order_release);
    mainQueue();
}

bool isMainThread() { return std::this_thread::get_id() == mainThreadId(); }

void dispatchMain(Task task) { mainQueue().post(std::move(task)); }

void dispatchMainAfter(double seconds, Task task) {
    if (seconds <= 0) {
        dispatchMain(std::move(task));
        return;
    }
    if (isMainThread()) {
        addTimeout(seconds, std::move(task));
        return;
    }
    // Other threads never touch the context's sources: the main thread sets the timer for what is
    // left of the delay.
    const double due = now() + seconds;
    dispatchMain([due, task = std::move(task)]() mutable { addTimeout(due - now(), std::move(task)); });
}

void dispatchBackground(Task task) {
    backgroundInFlight.fetch_add(1);
    pool().submit(std::move(task));
}

void beginExternalWork() { backgroundInFlight.fetch_add(1); }

void endExternalWork() {
    backgroundInFlight.fetch_sub(1);
    g_main_context_wakeup(context());
}

bool backgroundWorkInFlight() { return backgroundInFlight.load() > 0; }

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double wallMillis() {
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

void runUntilIdle() {
    GMainContext* ctx = g_main_context_default();
    for (;;) {
        while (g_main_context_iteration(ctx, FALSE)) {
        }
        if (backgroundInFlight.load() == 0 && !g_main_context_pending(ctx)) return;
        // Background work is still running: block until it wakes the loop.
        g_main_context_iteration(ctx, backgroundInFlight.load() > 0 ? TRUE : FALSE);
    }
}

void runFor(double seconds) {
    GMainContext* ctx = g_main_context_default();
    bool done = false;
    guint id = g_timeout_add(static_cast<guint>(seconds * 1000.0 + 0.5), [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    }, &done);
    (void)id;
    while (!done) g_main_context_iteration(ctx, TRUE);
    runUntilIdle();
}

void runMainLoop() {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    GMainLoop* previous = currentLoop;
    currentLoop = loop;
    g_main_loop_run(loop);
    currentLoop = previous;
    g_main_loop_unref(loop);
}

void quitMainLoop() {
    if (currentLoop) g_main_loop_quit(currentLoop);
}

}  // namespace platform
