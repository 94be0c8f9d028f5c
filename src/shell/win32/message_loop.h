#pragma once
// The Win32 message loop of the thread that creates it, with a message-only window through which
// any thread hands it work, and the one-shot frame timer that paces the page's event batches.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>

#include "common/result.h"

namespace kestran::shell::win32 {

using Task = std::function<void()>;

// What other threads keep of the loop: it outlives the loop and then refuses everything.
class LoopHandle {
  public:
    LoopHandle() = default;
    bool post(Task task) const;
    bool exit(int code) const;
    void request_frame() const;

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

    // Runs the loop until exit(); returns its code. Tasks still queued then are dropped.
    int run();

    bool on_loop_thread() const;

    // The frame callback runs on the loop thread about one frame (16 ms) after request_frame();
    // requests made while a frame is pending join it, so a burst of requests costs one callback.
    void set_frame_callback(Task on_frame);
    // Any thread.
    void request_frame();

    // The window that receives the loop's own messages.
    HWND message_window() const;

    LoopHandle handle() const { return handle_; }

  private:
    explicit MessageLoop(LoopHandle handle) : handle_(std::move(handle)) {}
    LoopHandle handle_;
};

}  // namespace kestran::shell::win32
