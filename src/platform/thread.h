#pragma once
// Threads with a name and a stack size of our choosing.

#include <cstddef>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/result.h"

namespace kestran::platform {

// Names the calling thread as debuggers and the task list show it.
void set_current_thread_name(const char* name);

// Runs `task` on a new thread with that name and stack size and waits for it to end. Fails with
// the operating system's error when the thread cannot be started.
Result<void> run_on_thread_and_wait(const char* name, std::size_t stack_size,
                                    std::function<void()> task);

// True in the child of a fork(): threads that other threads of the parent left inside a lock are
// gone there, so starting new threads may hang. Never true where there is no fork (Windows).
bool in_forked_child();

// Runs `work` on `count` threads made for this call and waits for them; each `work` takes jobs
// until none are left. Threads made per call, not kept in a pool, also serve a process that
// forks: a forked child runs `work` on the calling thread, and so does a process that can start
// no thread at all (fewer than asked for still finish the jobs).
inline void run_workers(std::size_t count, const std::function<void()>& work) {
    if (in_forked_child()) return work();
    std::vector<std::thread> threads;
    threads.reserve(count);
    try {
        for (std::size_t t = 0; t < count; ++t) threads.emplace_back(work);
    } catch (const std::system_error&) {
        if (threads.empty()) work();
    }
    for (auto& thread : threads) thread.join();
}

}  // namespace kestran::platform
