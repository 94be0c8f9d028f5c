#pragma once
// The asynchronous runtime: a worker pool for asynchronous commands, a separate blocking pool
// for work that waits on other processes, and timers.

#include <chrono>
#include <functional>
#include <memory>

namespace kestran {

class Runtime {
  public:
    struct Options {
        unsigned workers = 0;    // 0: one per core, at least 4
        unsigned blocking = 64;  // upper bound of threads that may wait at once
    };
    Runtime();
    explicit Runtime(Options options);
    ~Runtime();  // waits for queued and running tasks
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Fire and forget: the task is neither tracked nor cancelled.
    void spawn(std::function<void()> task);
    void spawn_blocking(std::function<void()> task);
    // Runs `task` on a worker once `delay` has passed.
    void spawn_after(std::chrono::milliseconds delay, std::function<void()> task);

    // Waits inside a task without spinning.
    static void sleep(std::chrono::milliseconds duration);

    // Blocks until every task spawned so far, and every task they spawned, has finished.
    void wait_idle();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kestran
