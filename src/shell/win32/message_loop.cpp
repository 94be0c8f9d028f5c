#include "shell/win32/message_loop.h"

#include <deque>
#include <mutex>
#include <utility>

namespace kestran::shell::win32 {

namespace {

constexpr UINT kTasksMessage = WM_APP + 1;
constexpr UINT kArmFrameMessage = WM_APP + 2;
constexpr UINT_PTR kFrameTimer = 1;
constexpr UINT kFrameMilliseconds = 16;
constexpr wchar_t kClassName[] = L"KestranMessageLoop";

}  // namespace

struct LoopHandle::Shared {
    HWND window = nullptr;
    DWORD thread = 0;

    std::mutex mutex;
    std::deque<Task> tasks;
    bool open = true;
    bool wake_posted = false;
    bool frame_pending = false;
    bool quitting = false;
    Task on_frame;

    // Loop thread: one task per wake message. The next wake is posted before the task runs, so
    // a task that runs a modal loop (a menu, a dialog) lets the later tasks run inside it, still
    // in order.
    void run_next() {
        Task task;
        bool more = false;
        {
            std::lock_guard lock(mutex);
            wake_posted = false;
            if (quitting || tasks.empty()) return;
            task = std::move(tasks.front());
            tasks.pop_front();
            more = wake_posted = !tasks.empty();
        }
        if (more) ::PostMessageW(window, kTasksMessage, 0, 0);
        task();
    }

    void fire_frame() {
        ::KillTimer(window, kFrameTimer);
        {
            std::lock_guard lock(mutex);
            frame_pending = false;
        }
        if (on_frame) on_frame();
    }

    // Closes the queue; the tasks are destroyed outside the lock, since a destructor may post.
    void close() {
        std::deque<Task> dropped;
        {
            std::lock_guard lock(mutex);
            open = false;
            dropped.swap(tasks);
        }
    }

    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* self = reinterpret_cast<Shared*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self != nullptr) {
            switch (message) {
                case kTasksMessage:
                    self->run_next();
                    return 0;
                case kArmFrameMessage:
                    ::SetTimer(hwnd, kFrameTimer, kFrameMilliseconds, nullptr);
                    return 0;
                case WM_TIMER:
                    if (wparam == kFrameTimer) {
                        self->fire_frame();
                        return 0;
                    }
                    break;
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
    return post([shared, code] {
        {
            std::lock_guard lock(shared->mutex);
            shared->quitting = true;
        }
        ::PostQuitMessage(code);
    });
}

void LoopHandle::request_frame() const {
    if (!shared_) return;
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->open || shared_->frame_pending) return;
        shared_->frame_pending = true;
    }
    if (::GetCurrentThreadId() == shared_->thread) {
        ::SetTimer(shared_->window, kFrameTimer, kFrameMilliseconds, nullptr);
    } else {
        ::PostMessageW(shared_->window, kArmFrameMessage, 0, 0);
    }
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

void MessageLoop::request_frame() {
    handle_.request_frame();
}

void MessageLoop::set_frame_callback(Task on_frame) {
    handle_.shared_->on_frame = std::move(on_frame);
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
