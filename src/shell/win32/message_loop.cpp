/*
 * Runs a thread's Win32 message loop and lets other threads queue work for it. post puts a task in
 * a mutex-guarded queue and posts a wake message to a message-only window; run dispatches it to
 * the window procedure, where run_next takes the oldest task and runs it. Delayed tasks wait in a
 * map of window timers that belongs to the loop thread. This state is shared with the handles, so
 * it can outlive the loop; close marks it shut, after which posts are refused.
 */
#include "shell/win32/message_loop.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace kestran::shell::win32 {

namespace {

constexpr UINT kTasksMessage = WM_APP + 1;
constexpr wchar_t kClassName[] = L"KestranMessageLoop";

}  // namespace

struct LoopHandle::Shared {
    HWND window = nullptr;
    DWORD thread = 0;

    std::mutex mutex;
    std::deque<Task> tasks;
    bool open = true;
    // True from the decision to post a wake message until run_next receives it, so a burst of
    // posts puts one message in the thread's queue instead of one per task.
    bool wake_posted = false;
    bool quitting = false;
    // Loop thread only.
    std::map<UINT_PTR, Task> timers;
    // Ids count up, so a late WM_TIMER from a finished timer cannot be taken for a newer one.
    UINT_PTR next_timer = 1;

    // Loop thread: one task per wake message. The next wake is posted before the task runs, so
    // a task that runs a modal loop (a menu, a dialog) lets the later tasks run inside it, still
    // in order.
    void run_next() {
        Task task;
        bool more = false;
        {
            std::lock_guard lock(mutex);
            wake_posted = false;
            // Wake messages can still arrive after quitting is set, because WM_QUIT is delivered
            // only when no other posted message is left. The remaining tasks stay queued until
            // close() drops them.
            if (quitting || tasks.empty()) return;
            task = std::move(tasks.front());
            tasks.pop_front();
            // With A, B and C queued behind one wake, taking A leaves two, so another wake goes
            // out before A runs. Taking C leaves none: wake_posted stays false and the next post()
            // sends a new wake.
            more = wake_posted = !tasks.empty();
        }
        if (more) ::PostMessageW(window, kTasksMessage, 0, 0);
        task();
    }

    // Must run on the loop thread: the map has no lock, and the timer must belong to the window's
    // thread. A negative delay counts as 0.
    void start_timer(std::chrono::milliseconds delay, Task task) {
        const UINT_PTR id = next_timer++;
        const auto ms =
            static_cast<UINT>(std::max<std::chrono::milliseconds::rep>(delay.count(), 0));
        if (::SetTimer(window, id, ms, nullptr) != 0) timers.emplace(id, std::move(task));
    }

    // Window timers repeat until killed, so each is killed on its first tick, before its task
    // runs.
    void fire_timer(UINT_PTR id) {
        ::KillTimer(window, id);
        auto found = timers.find(id);
        if (found == timers.end()) return;
        Task task = std::move(found->second);
        // Out of the map before it runs, so the task can start timers or run a nested loop without
        // disturbing its own entry.
        timers.erase(found);
        bool stopped;
        {
            std::lock_guard lock(mutex);
            stopped = quitting;
        }
        if (!stopped) task();
    }

    // Closes the queue; the tasks are destroyed outside the lock, since a destructor may post.
    void close() {
        // Called at the end of run() and again by the destructor; the second call finds nothing
        // left to drop.
        std::deque<Task> dropped;
        {
            std::lock_guard lock(mutex);
            open = false;
            dropped.swap(tasks);
        }
        for (auto& [id, task] : timers) ::KillTimer(window, id);
        timers.clear();
    }

    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        // Null until create() has stored the pointer and again once the destructor has cleared it;
        // such messages get default handling.
        auto* self = reinterpret_cast<Shared*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self != nullptr) {
            switch (message) {
                case kTasksMessage:
                    self->run_next();
                    return 0;
                case WM_TIMER:
                    self->fire_timer(wparam);
                    return 0;
                default:
                    break;
            }
        }
        return ::DefWindowProcW(hwnd, message, wparam, lparam);
    }
};

bool LoopHandle::post(Task task) const {
    if (!shared_) return false;
    bool wake = false;
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->open) return false;
        shared_->tasks.push_back(std::move(task));
        if (!shared_->wake_posted) shared_->wake_posted = wake = true;
    }
    if (wake && !::PostMessageW(shared_->window, kTasksMessage, 0, 0)) {
        std::lock_guard lock(shared_->mutex);
        shared_->wake_posted = false;
        return false;
    }
    return true;
}

bool LoopHandle::exit(int code) const {
    auto shared = shared_;
    // Going through the queue lets earlier tasks finish first; the flag then holds back those
    // behind it.
    return post([shared, code] {
        {
            std::lock_guard lock(shared->mutex);
            shared->quitting = true;
        }
        ::PostQuitMessage(code);
    });
}

bool LoopHandle::post_after(std::chrono::milliseconds delay, Task task) const {
    if (!shared_) return false;
    // On the loop thread the timer starts at once, so the delay does not also include a wait in
    // the queue.
    if (::GetCurrentThreadId() == shared_->thread) {
        {
            std::lock_guard lock(shared_->mutex);
            if (!shared_->open) return false;
        }
        shared_->start_timer(delay, std::move(task));
        return true;
    }
    // Timers belong to the thread of their window: the loop starts it. Starting it later only
    // makes the wait longer, never shorter.
    Shared* shared = shared_.get();
    // A plain pointer, since the task waits inside the very object it points to; an owning one
    // would make that object keep itself alive.
    return post([shared, delay, task = std::move(task)]() mutable {
        shared->start_timer(delay, std::move(task));
    });
}

Result<std::unique_ptr<MessageLoop>> MessageLoop::create() {
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = &LoopHandle::Shared::procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = kClassName;
    // A second loop in the same process (tests) finds the class already there.
    if (!::RegisterClassExW(&window_class) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return fail("cannot register the loop's window class (error " +
                    std::to_string(::GetLastError()) + ")");

    auto shared = std::make_shared<LoopHandle::Shared>();
    shared->thread = ::GetCurrentThreadId();
    shared->window = ::CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                       instance, nullptr);
    if (shared->window == nullptr)
        return fail("cannot create the loop's window (error " + std::to_string(::GetLastError()) +
                    ")");
    ::SetWindowLongPtrW(shared->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(shared.get()));
    return std::unique_ptr<MessageLoop>(new MessageLoop(LoopHandle(std::move(shared))));
}

MessageLoop::~MessageLoop() {
    // Posts are refused first, then the window is detached from the state, then destroyed. Windows
    // lets only the creating thread destroy a window, so this belongs on the loop thread.
    auto& shared = *handle_.shared_;
    shared.close();
    ::SetWindowLongPtrW(shared.window, GWLP_USERDATA, 0);
    ::DestroyWindow(shared.window);
}

bool MessageLoop::post(Task task) {
    return handle_.post(std::move(task));
}

bool MessageLoop::exit(int code) {
    return handle_.exit(code);
}

bool MessageLoop::post_after(std::chrono::milliseconds delay, Task task) {
    return handle_.post_after(delay, std::move(task));
}

void MessageLoop::quit() {
    {
        std::lock_guard lock(handle_.shared_->mutex);
        // Set directly, not through the queue, so unlike with exit() the tasks already waiting are
        // skipped.
        handle_.shared_->quitting = true;
    }
    ::PostQuitMessage(0);
}

bool MessageLoop::on_loop_thread() const {
    return ::GetCurrentThreadId() == handle_.shared_->thread;
}

HWND MessageLoop::message_window() const {
    return handle_.shared_->window;
}

int MessageLoop::run() {
    MSG message{};
    int code = 0;
    for (;;) {
        // No window filter: messages for every window of this thread are dispatched here, not just
        // the loop's own.
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            code = static_cast<int>(message.wParam);
            break;
        }
        if (got == -1) {
            code = 1;
            break;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    handle_.shared_->close();
    return code;
}

}  // namespace kestran::shell::win32
