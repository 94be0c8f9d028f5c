// The loop thread's task queue and frame timer, headless.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/win32/message_loop.h"

namespace kestran::shell::win32 {
namespace {

// Exercises the loop's task queue, delayed tasks, exit and quit, with the test's own thread as the
// loop thread: a test creates a loop, queues work or starts senders, then blocks in run() until a
// task or sender ends it. Tasks write to the test's locals without locks, which works because they
// run on the thread that later checks them. Batcher does need a mutex, since push() may come from
// sender threads while flush() runs on the loop. A failed creation is reported here and returned
// as null, so callers assert on the pointer before using it.
std::unique_ptr<MessageLoop> make_loop() {
    auto loop = MessageLoop::create();
    EXPECT_TRUE(loop) << (loop ? "" : loop.error());
    return loop ? std::move(*loop) : nullptr;
}

TEST(MessageLoop, TasksFromFourThreadsRunOnTheLoopThreadInEachThreadsOrder) {
    auto loop = make_loop();
    ASSERT_TRUE(loop);
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2500;
    const DWORD loop_thread = ::GetCurrentThreadId();

    std::vector<std::vector<int>> seen(kThreads);
    int off_thread = 0;
    std::atomic<int> finished{0};
    LoopHandle handle = loop->handle();
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                ASSERT_TRUE(handle.post([&, t, i] {
                    if (::GetCurrentThreadId() != loop_thread) ++off_thread;
                    seen[t].push_back(i);
                }));
            }
            // The atomic increment gives exactly one sender the value 4, and by then all four have
            // finished posting. The exit is therefore queued behind all 10000 tasks, and none is
            // dropped.
            if (++finished == kThreads) handle.exit(7);
        });
    }
    EXPECT_EQ(loop->run(), 7);
    for (auto& sender : senders) sender.join();

    EXPECT_EQ(off_thread, 0);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kPerThread)) << "thread " << t;
        for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
    }
}

TEST(MessageLoop, APostFromTheLoopThreadRunsLaterNotInsideTheCall) {
    auto loop = make_loop();
    ASSERT_TRUE(loop);
    std::vector<std::string> order;
    loop->post([&] {
        loop->post([&] { order.push_back("inner"); });
        order.push_back("after post");
        // Called after the inner post, so "inner" is already queued ahead of the exit and still
        // runs before run() returns.
        loop->exit(0);
    });
    EXPECT_EQ(loop->run(), 0);
    EXPECT_EQ(order, (std::vector<std::string>{"after post", "inner"}));
}

TEST(MessageLoop, TasksPostedDuringAModalLoopDoNotOvertakeEarlierOnes) {
    auto loop = make_loop();
    ASSERT_TRUE(loop);
    std::vector<int> order;
    loop->post([&] {
        order.push_back(1);
        // The queue now holds the task for 2, the exit task and this one. The exit task runs
        // before 3 is recorded, but exit() lets work that is already queued finish.
        loop->post([&] { order.push_back(3); });
        // A nested loop, as a menu or a dialog runs one: the queued tasks run inside it.
        MSG message;
        // The size is tested before GetMessageW blocks, so the nested loop stops once 3 is
        // recorded instead of waiting for another message. GetMessageW gives 0 for WM_QUIT and -1
        // for an error; both end it too.
        while (order.size() < 3 && ::GetMessageW(&message, nullptr, 0, 0) > 0)
            ::DispatchMessageW(&message);
    });
    loop->post([&] { order.push_back(2); });
    loop->post([&] { loop->exit(0); });
    EXPECT_EQ(loop->run(), 0);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(MessageLoop, ExitRunsWhatWasQueuedFirstAndDropsWhatCameAfter) {
    auto loop = make_loop();
    ASSERT_TRUE(loop);
    std::vector<int> ran;
    loop->post([&] { ran.push_back(1); });
    // Exit is requested before run() starts, so it takes its place in the queue between the two
    // posts.
    EXPECT_TRUE(loop->exit(3));
    loop->post([&] { ran.push_back(2); });
    EXPECT_EQ(loop->run(), 3);
    EXPECT_EQ(ran, std::vector<int>{1});
}

TEST(MessageLoop, AGoneLoopRefusesPostsAndExit) {
    LoopHandle handle;
    EXPECT_FALSE(handle.post([] {}));
    {
        auto loop = make_loop();
        ASSERT_TRUE(loop);
        // Declared outside the block so that it outlives the loop. The same handle is tried
        // unbound, after run() has ended and after the loop is destroyed.
        handle = loop->handle();
        loop->exit(0);
        EXPECT_EQ(loop->run(), 0);
        // Ended but not yet destroyed: gone all the same.
        EXPECT_FALSE(handle.post([] { ADD_FAILURE() << "ran after the loop ended"; }));
        EXPECT_FALSE(handle.exit(0));
    }
    EXPECT_FALSE(handle.post([] {}));
    EXPECT_FALSE(handle.exit(0));
    EXPECT_FALSE(handle.post_after(std::chrono::milliseconds(1), [] {}));
}

// A stand-in for the page's event queue: items from any thread, sent once per frame through
// the frame timer, as the shell's event hub does.
struct Batcher {
    LoopHandle loop;
    std::function<void()> on_flush;
    std::mutex mutex;
    // True from the first push until the flush that takes its item, so at most one timer task is
    // outstanding. Guarded by the mutex, like the pending list.
    bool armed = false;
    std::vector<std::pair<int, int>> pending;  // sender, sequence
    std::vector<std::vector<std::pair<int, int>>> batches;

    void push(int sender, int sequence) {
        bool arm = false;
        {
            std::lock_guard lock(mutex);
            pending.emplace_back(sender, sequence);
            arm = !armed;
            armed = true;
        }
        // Only the push that found the flag clear gets here: of 1000 pushes in a burst, the first
        // sets the timer and 999 just append. The task holds a plain pointer to this object, which
        // must outlive it.
        if (arm) loop.post_after(std::chrono::milliseconds(16), [this] { flush(); });
    }
    void flush() {
        {
            std::lock_guard lock(mutex);
            // Cleared under the same lock that takes the items. A concurrent push either lands in
            // this batch or sees the flag clear and arms the next flush, so no item is stranded.
            armed = false;
            batches.push_back(std::move(pending));
            // A moved-from vector has an unspecified content, so it is emptied explicitly.
            pending.clear();
        }
        // Runs with the mutex released, so the callback can push again without deadlocking.
        if (on_flush) on_flush();
    }
};

TEST(MessageLoop, ABurstOfEventsGoesOutAsOneBatchOnTheNextFrame) {
    auto loop = make_loop();
    ASSERT_TRUE(loop);
    Batcher batcher{loop->handle()};
    const DWORD loop_thread = ::GetCurrentThreadId();
    DWORD flushed_on = 0;
    batcher.on_flush = [&] {
        flushed_on = ::GetCurrentThreadId();
        loop->exit(0);
    };
    loop->post([&] {
        // All pushes happen inside one task, so the loop thread cannot run the flush between them
        // and split the batch.
        for (int i = 0; i < 1000; ++i) batcher.push(0, i);
    });
    EXPECT_EQ(loop->run(), 0);
    EXPECT_EQ(flushed_on, loop_thread);
    ASSERT_EQ(batcher.batches.size(), 1u);
    EXPECT_EQ(batcher.batches[0].size(), 1000u);
}

TEST(MessageLoop, EventsFromFourThreadsKeepEachSendersOrderAcrossBatches) {
    auto loop = make_loop();
    ASSERT_TRUE(loop);
    constexpr int kThreads = 4;
    constexpr int kPerThread = 5000;
    Batcher batcher{loop->handle()};
    std::atomic<int> done{0};
    std::size_t delivered = 0;
    batcher.on_flush = [&] {
        delivered += batcher.batches.back().size();
        if (delivered == kThreads * kPerThread) loop->exit(0);
    };
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) batcher.push(t, i);
            ++done;
        });
    }
    EXPECT_EQ(loop->run(), 0);
    for (auto& sender : senders) sender.join();

    std::vector<int> next(kThreads, 0);
    for (auto& batch : batcher.batches) {
        // Each sender's slot holds the sequence number expected next, carried over from batch to
        // batch. A lost, repeated or reordered item breaks the match.
        for (auto [sender, sequence] : batch) ASSERT_EQ(sequence, next[sender]++);
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kPerThread);
    // Batched: far fewer flushes than items.
    EXPECT_LT(batcher.batches.size(), static_cast<std::size_t>(kThreads * kPerThread / 10));
}

TEST(MessageLoop, ADelayedTaskRunsOnTheLoopThreadAfterThePlainOnesPostedWithIt) {
    auto loop = make_loop();
    ASSERT_TRUE(loop);
    std::vector<std::string> order;
    // Posted before the plain task, so queue order alone would put it first; only the delay puts
    // it second.
    loop->post_after(std::chrono::milliseconds(40), [&] {
        order.push_back("delayed");
        loop->exit(0);
    });
    loop->post([&] { order.push_back("plain"); });
    EXPECT_EQ(loop->run(), 0);
    EXPECT_EQ(order, (std::vector<std::string>{"plain", "delayed"}));
}

TEST(MessageLoop, QuitEndsTheLoopAfterTheCurrentTask) {
    auto loop = make_loop();
    ASSERT_TRUE(loop);
    std::vector<int> ran;
    loop->post([&] {
        ran.push_back(1);
        // Unlike exit(), this does not let queued work finish: the current task goes on to record
        // 2, but the task for 3 never runs.
        loop->quit();
        ran.push_back(2);
    });
    loop->post([&] { ran.push_back(3); });
    EXPECT_EQ(loop->run(), 0);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace kestran::shell::win32
