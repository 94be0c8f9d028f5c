/*
 * Starts child processes and waits for their exit codes. spawn_process builds the command line,
 * creates the process and hands its handle to a ChildProcess, which keeps it until wait has read
 * the code. wait blocks without a time limit and gives the code once; a later call, or one on a
 * moved-from object, returns WAIT_FAILED_EXIT_CODE.
 */
#include <windows.h>

#include "platform/io_error.h"
#include "platform/process.h"
#include "platform/windows/win_util.h"

namespace kestran {

struct ChildProcess::Impl {
    platform::win::Handle process;
    bool reaped = false;
};

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;
// Destroying the object does not end the child, which runs on.
ChildProcess::~ChildProcess() = default;

std::int32_t ChildProcess::wait() {
    if (!impl_ || impl_->reaped || !impl_->process) return WAIT_FAILED_EXIT_CODE;
    if (::WaitForSingleObject(impl_->process.get(), INFINITE) != WAIT_OBJECT_0)
        return WAIT_FAILED_EXIT_CODE;
    DWORD code = 0;
    if (!::GetExitCodeProcess(impl_->process.get(), &code)) return WAIT_FAILED_EXIT_CODE;
    // Marked and released only once the code has been read, so a wait that failed earlier can be
    // repeated.
    impl_->reaped = true;
    impl_->process.reset();
    // NTSTATUS values such as 0xC0000005 read as the negative numbers they are.
    return static_cast<std::int32_t>(code);
}

Result<ChildProcess> spawn_process(const SpawnOptions& options) {
    auto line = platform::win::command_line_for(options.program, options.args);
    if (!line) return fail(io_error_text(ERROR_INVALID_PARAMETER));
    // The child shares the launcher's standard handles, as the Linux half does.
    STARTUPINFOW startup{};
    PROCESS_INFORMATION info{};
    if (!platform::win::create_process(options.program, *line,
                                       options.no_window ? CREATE_NO_WINDOW : 0,
                                       options.working_dir, startup, {}, info))
        return fail(io_error_text(static_cast<int>(::GetLastError())));
    ::CloseHandle(info.hThread);
    auto impl = std::make_unique<ChildProcess::Impl>();
    impl->process = platform::win::Handle(info.hProcess);
    return ChildProcess(std::move(impl));
}

}  // namespace kestran
