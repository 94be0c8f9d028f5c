/*
 * Runs a task on a new thread with a chosen stack size and blocks until it ends, and names threads
 * for debuggers and other tools. The new thread names itself first and then runs the task.
 */
#include <windows.h>

#include <process.h>
#include <stdlib.h>

#include "common/text.h"
#include "platform/io_error.h"
#include "platform/thread.h"

namespace kestran::platform {

namespace {

// Lives on the stack of run_on_thread_and_wait(), which may not return before the thread has
// finished with it.
struct ThreadStart {
    std::string name;
    std::function<void()> task;
};

unsigned __stdcall thread_main(void* data) {
    auto* start = static_cast<ThreadStart*>(data);
    set_current_thread_name(start->name.c_str());
    start->task();
    return 0;
}

}  // namespace

void set_current_thread_name(const char* name) {
    // SetThreadDescription arrived with Windows 10 1607; older systems simply keep no name.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    // Looked up at run time, once, so that the program still loads where the export is absent.
    static const auto set_description = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (set_description == nullptr) return;
    auto wide = utf8_to_utf16(name);
    if (!wide) return;
    set_description(::GetCurrentThread(), reinterpret_cast<PCWSTR>(wide->c_str()));
}

Result<void> run_on_thread_and_wait(const char* name, std::size_t stack_size,
                                    std::function<void()> task) {
    ThreadStart start{name, std::move(task)};
    // The C runtime's own start keeps its per-thread state right; the size is reserved, not
    // committed.
    const auto handle = _beginthreadex(nullptr, static_cast<unsigned>(stack_size), thread_main,
                                       &start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    // _beginthreadex reports failure as 0, not as the -1 of _beginthread.
    if (handle == 0) return fail(io_error_text(static_cast<int>(_doserrno)));
    auto* thread = reinterpret_cast<HANDLE>(handle);
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
    return {};
}

}  // namespace kestran::platform
