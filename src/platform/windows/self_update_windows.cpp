#include <windows.h>

#include <algorithm>
#include <random>

#include "common/text.h"
#include "platform/command_line.h"
#include "platform/executable_path.h"
#include "platform/io_error.h"
#include "platform/self_update.h"

namespace kestran::platform {

namespace {

Unexpected<std::string> last_error() {
    return fail(io_error_text(static_cast<int>(::GetLastError())));
}

}  // namespace

std::string update_target() {
    SYSTEM_INFO info{};
    ::GetNativeSystemInfo(&info);
    switch (info.wProcessorArchitecture) {
        case PROCESSOR_ARCHITECTURE_ARM64:
            return "windows-aarch64";
        case PROCESSOR_ARCHITECTURE_INTEL:
            return "windows-i686";
        default:
            return "windows-x86_64";
    }
}

Result<void> replace_executable(const std::filesystem::path& target, std::string_view bytes) {
    std::random_device random;
    const std::wstring temp = (target.parent_path() / (L"." + target.filename().wstring() +
                                                       L".update-" + std::to_wstring(random())))
                                  .wstring();
    HANDLE file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return last_error();
    std::size_t written = 0;
    bool ok = true;
    while (ok && written < bytes.size()) {
        DWORD n = 0;
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
        ok = ::WriteFile(file, bytes.data() + written, chunk, &n, nullptr) != 0;
        written += n;
    }
    ok = ok && ::FlushFileBuffers(file) != 0;
    const DWORD write_error = ::GetLastError();
    ::CloseHandle(file);
    if (!ok) {
        ::DeleteFileW(temp.c_str());
        return fail(io_error_text(static_cast<int>(write_error)));
    }
    // A running program cannot be overwritten, but it can be renamed: the old file steps aside
    // stays beside it as "<name>.old" until something removes it.
    const std::wstring old = target.wstring() + L".old";
    ::DeleteFileW(old.c_str());
    if (!::MoveFileExW(target.c_str(), old.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        auto error = last_error();
        ::DeleteFileW(temp.c_str());
        return error;
    }
    if (!::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
        auto error = last_error();
        ::MoveFileExW(old.c_str(), target.c_str(), 0);
        ::DeleteFileW(temp.c_str());
        return error;
    }
    return {};
}

Result<void> restart_as(const std::filesystem::path& program,
                        const std::vector<std::string>& args) {
    auto line = windows_command_line(path_text_lossy(program), args);
    if (!line) return fail("invalid program path");
    auto wide = utf8_to_utf16(*line);
    if (!wide) return fail("invalid command line");
    std::wstring command(wide->begin(), wide->end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &process))
        return last_error();
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    ::ExitProcess(0);
}

}  // namespace kestran::platform
