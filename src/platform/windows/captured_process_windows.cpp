#include <windows.h>

#include <array>
#include <thread>

#include "platform/captured_process.h"
#include "platform/io_error.h"
#include "platform/windows/win_util.h"

namespace kestran::platform {

namespace {

using win::Handle;

Unexpected<std::string> last_error() {
    return fail(io_error_text(static_cast<int>(::GetLastError())));
}

// Our end is not inherited; the child's end is, and is closed here once the child has it.
Result<void> open_pipe(Handle& ours, Handle& theirs) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!::CreatePipe(&read, &write, &inherit, 0)) return last_error();
    ours = Handle(read);
    theirs = Handle(write);
    if (!::SetHandleInformation(ours.get(), HANDLE_FLAG_INHERIT, 0)) return last_error();
    return {};
}

// Until the child and every copy of its end are gone.
void read_all(HANDLE pipe, std::string& sink) {
    std::array<char, 65536> buffer{};
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) ||
            got == 0)
            return;
        sink.append(buffer.data(), got);
    }
}

}  // namespace

Result<CapturedProcess> run_captured_process(const std::filesystem::path& program,
                                             const std::vector<std::string>& arguments) {
    auto line = win::command_line_for(program, arguments);
    if (!line) return fail(io_error_text(ERROR_INVALID_PARAMETER));

    Handle out_read, out_write, err_read, err_write;
    KESTRAN_TRY_VOID(open_pipe(out_read, out_write));
    KESTRAN_TRY_VOID(open_pipe(err_read, err_write));
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle input(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr));
    if (!input) return last_error();

    STARTUPINFOW startup{};
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = out_write.get();
    startup.hStdError = err_write.get();
    PROCESS_INFORMATION info{};
    // A console program (PowerShell) would otherwise open a console window of its own.
    if (!win::create_process(program, *line, CREATE_NO_WINDOW, std::nullopt, startup,
                             {input.get(), out_write.get(), err_write.get()}, info))
        return last_error();
    Handle process(info.hProcess);
    ::CloseHandle(info.hThread);
    // Our copies of the child's ends must go, or the reads never see the end.
    out_write.reset();
    err_write.reset();
    input.reset();

    CapturedProcess result;
    // Anonymous pipes cannot be waited on together: one thread per pipe, so neither fills up.
    std::thread err_reader([&] { read_all(err_read.get(), result.err); });
    read_all(out_read.get(), result.out);
    err_reader.join();

    if (::WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0) return last_error();
    DWORD code = 0;
    if (!::GetExitCodeProcess(process.get(), &code)) return last_error();
    result.exit_code = static_cast<std::int32_t>(code);
    return result;
}

}  // namespace kestran::platform
