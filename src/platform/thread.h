#pragma once
// Threads with a name and a stack size of our choosing.

#include <cstddef>
#include <functional>
#include <string>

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

}  // namespace kestran::platform
