#pragma once
// The Win32 message loop of the thread that creates it, with a message-only window through which
// any thread hands it work, and the timers that pace the page's event batches (one per frame).

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>

#include "common/result.h"

namespace kestran::shell::win32 {

using Task = std::function<void()>;

// What other threads keep of the loop: it outlives the loop and then refuses everything.
class LoopHandle {
  public:
    LoopHandle() = default;
    bool post(Task task) const;
    bool exit(int code) const;
    bool post_after(std::chrono::milliseconds delay, Task task) const;

  private:
    friend class MessageLoop;
    struct Shared;
    explicit LoopHandle(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    std::shared_ptr<Shared> shared_;
};

class MessageLoop {
  public:
    // Binds the loop to the calling thread, which must be the one that calls run().
    static Result<std::unique_ptr<MessageLoop>> create();
    ~MessageLoop();
    MessageLoop(const MessageLoop&) = delete;
    MessageLoop& operator=(const MessageLoop&) = delete;

    // Any thread. Queues the task for the loop thread, behind every task queued before it; it
    // never runs on the caller, even when that is the loop thread. False once the loop is gone
    // (run() returned or the loop was destroyed): the task is dropped.
    bool post(Task task);

    // Any thread. Ends run() with this code once the tasks queued before it have run. False once
    // the loop is gone.
    bool exit(int code);

    // Any thread. Runs the task on the loop thread no earlier than `delay` from now.
    bool post_after(std::chrono::milliseconds delay, Task task);

    // Loop thread: run() returns once the current task is done, with code 0.
    void quit();

    // Runs the loop until exit() or quit(); returns the code. Tasks still queued are dropped.
    int run();

    bool on_loop_thread() const;

    // The window that receives the loop's own messages.
    HWND message_window() const;

    LoopHandle handle() const { return handle_; }

  private:
    explicit MessageLoop(LoopHandle handle) : handle_(std::move(handle)) {}
    LoopHandle handle_;
};

}  // namespace kestran::shell::win32
