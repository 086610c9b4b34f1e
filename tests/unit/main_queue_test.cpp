// The main queue: one FIFO on the main loop fed from any thread, a turn running what was queued
// when it started, and delayed work from other threads set up on the main thread.
#include <gtest/gtest.h>
#include <glib.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/Dispatch.h"

TEST(MainQueue, PostsFromManyThreadsAllRunOnTheMainThreadInEachThreadsOrder) {
    constexpr int kThreads = 4, kPosts = 500;
    // A plain map without a lock is enough because the posted tasks run on the main thread;
    // offMain counts any that do not.
    std::map<int, std::vector<int>> seen;
    std::atomic<int> offMain{0};
    for (int t = 0; t < kThreads; ++t) {
        // The thread number and the post number are captured by value, since the loops move on
        // before the tasks run.
        platform::dispatchBackground([&, t] {
            for (int i = 0; i < kPosts; ++i)
                platform::dispatchMain([&, t, i] {
                    if (!platform::isMainThread()) ++offMain;
                    seen[t].push_back(i);
                });
        });
    }
    // This has to wait for the background jobs as well as the queue, because everything they post
    // is counted right after it.
    platform::runUntilIdle();
    EXPECT_EQ(offMain.load(), 0);
    ASSERT_EQ(seen.size(), size_t(kThreads));
    for (auto& [t, order] : seen) {
        ASSERT_EQ(order.size(), size_t(kPosts)) << "thread " << t;
        for (int i = 0; i < kPosts; ++i) ASSERT_EQ(order[i], i) << "thread " << t;
    }
}

TEST(MainQueue, ATurnRunsWhatWasQueuedWhenItStartedAndLaterPostsWaitForTheNext) {
    platform::runUntilIdle();  // nothing else ready
    std::vector<std::string> order;
    platform::dispatchMain([&] {
        order.push_back("a");
        platform::dispatchMain([&] { order.push_back("c"); });
    });
    platform::dispatchMain([&] { order.push_back("b"); });
    // One iteration that does not block is one turn: "c" is posted while the turn runs, so it is
    // left for the next.
    g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
    g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(MainQueue, ATaskThatRepostsItselfDoesNotHoldUpTimers) {
    bool fired = false;
    long spins = 0;
    platform::dispatchMainAfter(0.02, [&] { fired = true; });
    std::function<void()> spin = [&] {
        ++spins;
        // Each repost lands in a later turn, which lets the loop look at its timers in between. If
        // a turn ran until the queue was empty, the 20 ms timer would never fire and this test
        // would not end.
        if (!fired) platform::dispatchMain(spin);
    };
    platform::dispatchMain(spin);
    platform::runUntilIdle();  // returns only once the spinning stopped
    EXPECT_TRUE(fired);
    EXPECT_GT(spins, 1);
}

TEST(MainQueue, ATaskThatTurnsTheLoopSeesTheRestOfTheQueueInOrder) {
    std::vector<std::string> order;
    platform::dispatchMain([&] {
        order.push_back("a");
        platform::dispatchMain([&] { order.push_back("c"); });
        // The nested run takes "b", queued first, and then "c" before it returns, so "a done"
        // comes last.
        platform::runUntilIdle();
        order.push_back("a done");
    });
    platform::dispatchMain([&] { order.push_back("b"); });
    platform::runUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "a done"}));
}

TEST(MainQueue, DelayedWorkFromAnotherThreadRunsOnTheMainThreadAfterTheDelay) {
    // Atomic because the background thread writes it; the other two are written in the task on the
    // main thread.
    std::atomic<double> posted{0};
    double ran = 0;
    bool onMain = false;
    platform::dispatchBackground([&] {
        posted = platform::now();
        platform::dispatchMainAfter(0.05, [&] {
            ran = platform::now();
            onMain = platform::isMainThread();
        });
    });
    platform::runFor(0.3);
    ASSERT_GT(ran, 0);
    EXPECT_TRUE(onMain);
    // The limit is 5 ms below the requested 50 ms to allow for timer rounding.
    EXPECT_GE(ran - posted.load(), 0.045);
}
