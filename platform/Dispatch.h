// Run loop and dispatch: the main queue on the GLib main loop, work after a delay,
// and the shared concurrent queue (a pool of worker threads).
#pragma once
#include <functional>

namespace platform {

using Task = std::function<void()>;

// Marks the calling thread as the main thread; call once at start, before any other dispatch call.
void initMainThread();
bool isMainThread();

// Runs the task on the main thread at a later turn of the loop (never synchronously).
void dispatchMain(Task task);
// Runs the task on the main thread after the delay (seconds).
void dispatchMainAfter(double seconds, Task task);
// Runs the task on the shared concurrent queue of default priority.
void dispatchBackground(Task task);
// Work running outside the queue (a network transfer) that posts back to the main queue when it
// ends: counted as background work, so runUntilIdle waits for it. Call from any thread.
void beginExternalWork();
void endExternalWork();
// Whether a task of the shared concurrent queue is queued or running.
bool backgroundWorkInFlight();

// Seconds since a fixed reference, monotonic.
double now();
// Wall-clock milliseconds since the Unix epoch.
double wallMillis();

// Turns the main loop until nothing is ready and no background task is in flight.
// Delayed work whose time has not come is not waited for.
void runUntilIdle();
// Turns the main loop for the given time, then until idle.
void runFor(double seconds);
// Turns the main loop until quitMainLoop() is called.
void runMainLoop();
void quitMainLoop();

}  // namespace platform
