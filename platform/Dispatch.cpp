#include "platform/Dispatch.h"

#include <glib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {
namespace {

std::thread::id& mainThreadId() {
    static std::thread::id id = std::this_thread::get_id();
    return id;
}

std::atomic<int> backgroundInFlight{0};

gboolean runTaskOnce(gpointer data) {
    auto* task = static_cast<Task*>(data);
    (*task)();
    return G_SOURCE_REMOVE;
}

void destroyTask(gpointer data) { std::unique_ptr<Task> owned(static_cast<Task*>(data)); }

void addSource(GSource* source, Task task) {
    // GLib takes ownership of the task through the destroy notify.
    g_source_set_callback(source, runTaskOnce, std::make_unique<Task>(std::move(task)).release(), destroyTask);
    g_source_attach(source, nullptr);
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
            task();
            task = nullptr;
            backgroundInFlight.fetch_sub(1);
            g_main_context_wakeup(nullptr);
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

void initMainThread() { mainThreadId() = std::this_thread::get_id(); }

bool isMainThread() { return std::this_thread::get_id() == mainThreadId(); }

void dispatchMain(Task task) { addSource(g_idle_source_new(), std::move(task)); }

void dispatchMainAfter(double seconds, Task task) {
    if (seconds <= 0) {
        dispatchMain(std::move(task));
        return;
    }
    addSource(g_timeout_source_new(static_cast<guint>(seconds * 1000.0 + 0.5)), std::move(task));
}

void dispatchBackground(Task task) {
    backgroundInFlight.fetch_add(1);
    pool().submit(std::move(task));
}

void beginExternalWork() { backgroundInFlight.fetch_add(1); }

void endExternalWork() {
    backgroundInFlight.fetch_sub(1);
    g_main_context_wakeup(nullptr);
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
