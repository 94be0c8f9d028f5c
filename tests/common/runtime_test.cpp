#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "common/runtime.h"

using namespace kestran;

TEST(Runtime, BlockingPoolDoesNotStarveWorkers) {
    Runtime runtime(Runtime::Options{.workers = 2, .blocking = 4});
    std::atomic<bool> release{false};
    std::atomic<int> done{0};
    // Occupy more blocking threads than there are workers; workers must still run.
    for (int i = 0; i < 3; ++i) {
        runtime.spawn_blocking([&] {
            while (!release) Runtime::sleep(std::chrono::milliseconds(5));
        });
    }
    for (int i = 0; i < 50; ++i) runtime.spawn([&] { ++done; });
    while (done < 50) std::this_thread::yield();
    release = true;
    runtime.wait_idle();
    EXPECT_EQ(done, 50);
}

TEST(Runtime, BlockingTasksUpToTheBoundRunAtOnce) {
    // Each task waits until all of them have started: it ends only if every one has a thread,
    // whether the tasks come in a burst or after earlier ones left their threads idle.
    Runtime runtime(Runtime::Options{.workers = 1, .blocking = 6});
    for (int round = 0; round < 3; ++round) {
        std::atomic<int> started{0};
        for (int i = 0; i < 6; ++i) {
            runtime.spawn_blocking([&] {
                ++started;
                while (started < 6) Runtime::sleep(std::chrono::milliseconds(1));
            });
        }
        runtime.wait_idle();
        EXPECT_EQ(started, 6);
    }
}

TEST(Runtime, TimerTasksRunAfterTheirDelay) {
    Runtime runtime;
    const auto start = std::chrono::steady_clock::now();
    std::atomic<long long> waited{-1};
    runtime.spawn_after(std::chrono::milliseconds(50), [&] {
        waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - start)
                     .count();
    });
    runtime.wait_idle();
    EXPECT_GE(waited.load(), 50);
}
