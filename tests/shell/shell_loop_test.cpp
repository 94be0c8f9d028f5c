// Hand-off of work to the event-loop thread, with the loop pumped the way the window tests pump it.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/core.h"
#include "shell/gtk/gtk_backend.h"

namespace kestran::shell {
namespace {

// The GTK backend's loop, handed work the way the shell's core hands it.
gtk::GtkLoop test_loop;

TEST(RunOnLoop, TasksRunOnTheLoopThreadInHandOffOrder) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2500;
    constexpr int kFromLoop = 200;
    const std::thread::id loop = std::this_thread::get_id();

    // Locked only so that a task run on the wrong thread shows as a failure, not a data race.
    std::mutex mutex;
    std::vector<std::vector<int>> seen(kThreads + 1);
    std::atomic<int> done{0};
    std::atomic<int> off_loop{0};
    auto hand_off = [&](int source, int i) {
        run_on_loop(test_loop, [&, source, i] {
            if (std::this_thread::get_id() != loop) ++off_loop;
            std::lock_guard lock(mutex);
            seen[source].push_back(i);
            ++done;
        });
    };

    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < kPerThread; ++i) hand_off(t, i);
        });
    }
    go = true;
    constexpr int kTotal = kThreads * kPerThread + kFromLoop;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int from_loop = 0;
    while (done < kTotal && std::chrono::steady_clock::now() < deadline) {
        // The loop thread hands off too, between the workers' tasks.
        if (from_loop < kFromLoop) hand_off(kThreads, from_loop++);
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (auto& worker : workers) worker.join();
    ASSERT_EQ(done, kTotal);
    EXPECT_EQ(off_loop, 0);
    for (int source = 0; source <= kThreads; ++source) {
        const int count = source == kThreads ? kFromLoop : kPerThread;
        ASSERT_EQ(seen[source].size(), std::size_t(count)) << "source " << source;
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(seen[source][i], i) << "source " << source;
        }
    }
}

TEST(RunOnLoop, AHandOffFromTheLoopThreadWaitsForTheQueue) {
    std::vector<int> order;
    std::thread worker([&] { run_on_loop(test_loop, [&] { order.push_back(1); }); });
    worker.join();
    run_on_loop(test_loop, [&] {
        order.push_back(2);
        // Queued, not run here: it comes after this task and after the one handed off meanwhile.
        run_on_loop(test_loop, [&] { order.push_back(4); });
        order.push_back(3);
    });
    run_on_loop(test_loop, [&] { order.push_back(5); });
    while (order.size() < 5) g_main_context_iteration(nullptr, TRUE);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 5, 4}));
}

}  // namespace
}  // namespace kestran::shell
