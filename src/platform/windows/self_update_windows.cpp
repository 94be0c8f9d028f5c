/*
 * Hands an update package to the install helper, and restarts the launcher as a given program.
 * install_update puts a copy of the helper and the package into a new folder, starts the copy with
 * an inherited pipe and process handle, and reads the pipe to its end. The report found there
 * decides the result: handed off or a failure text; without a report, the error names the helper's
 * exit code. restart_as does not return when it succeeds.
 */
#include <windows.h>

#include <algorithm>
#include <random>
#include <system_error>

#include "common/text.h"
#include "platform/command_line.h"
#include "platform/executable_path.h"
#include "platform/installer_handoff.h"
#include "platform/io_error.h"
#include "platform/self_update.h"
#include "platform/windows/win_util.h"

namespace kestran::platform {

namespace {

// Under the user's temporary folder: one folder per update, so a helper of an earlier one that
// still runs keeps its own.
constexpr wchar_t UPDATES_FOLDER[] = L"kestran-launcher-update";
constexpr wchar_t PACKAGE_NAME[] = L"KESTRAN-Launcher-update.msi";

// Must come straight after the failed call, before anything else can change the last error.
Unexpected<std::string> last_error(std::string_view doing) {
    return fail(std::string(doing) + ": " + io_error_text(static_cast<int>(::GetLastError())));
}

// A new, empty folder for this update; what earlier updates left is removed where it can be.
Result<std::filesystem::path> fresh_update_folder() {
    wchar_t temp[MAX_PATH + 1]{};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    if (length == 0 || length > MAX_PATH) return last_error("cannot find the temporary folder");
    const std::filesystem::path base = std::filesystem::path(temp) / UPDATES_FOLDER;
    std::error_code ec;
    std::filesystem::create_directories(base, ec);
    if (ec) return fail("cannot create " + path_text_lossy(base) + ": " + io_error_text(ec));
    for (const auto& earlier : std::filesystem::directory_iterator(base, ec)) {
        std::error_code ignored;
        std::filesystem::remove_all(earlier.path(), ignored);
    }
    std::random_device random;
    // A number already in use is drawn again, up to 16 times; another error would most likely
    // repeat, so it ends the loop at once.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const auto folder = base / std::to_wstring(random());
        if (::CreateDirectoryW(folder.c_str(), nullptr)) return folder;
        if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    return last_error("cannot create a folder for the update");
}

Result<void> write_new_file(const std::filesystem::path& path, std::string_view bytes) {
    // CREATE_NEW refuses a file that is already there, and share mode 0 keeps others from opening
    // the package while it is being written.
    win::Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return last_error("cannot write the update package");
    std::size_t written = 0;
    while (written < bytes.size()) {
        DWORD n = 0;
        // WriteFile takes a 32-bit count, so large data goes in pieces of at most 1 GiB: 2.5 GiB
        // takes 1, 1 and 0.5 when each piece is written whole.
        const auto chunk =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
        if (!::WriteFile(file.get(), bytes.data() + written, chunk, &n, nullptr))
            return last_error("cannot write the update package");
        written += n;
    }
    return {};
}

// An inherited handle has the same value in the child, so its number can go on the command line;
// the helper reads it back as decimal.
std::string handle_text(HANDLE handle) {
    return std::to_string(reinterpret_cast<std::uintptr_t>(handle));
}

}  // namespace

std::string update_target() {
    // The native query looks past 32-bit emulation: a 32-bit build on x64 Windows gets
    // windows-x86_64.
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

Result<InstalledUpdate> install_update(
    const std::filesystem::path& executable, std::string_view package,
    const std::optional<std::vector<std::string>>& restart_args) {
    const auto installed_helper = executable.parent_path() / std::string(INSTALL_HELPER_NAME);
    if (::GetFileAttributesW(installed_helper.c_str()) == INVALID_FILE_ATTRIBUTES)
        return fail("the install helper is missing: " + path_text_lossy(installed_helper));
    KESTRAN_TRY_ASSIGN(const auto folder, fresh_update_folder());
    // The package replaces the program folder's files, the helper's among them: it runs from a
    // copy.
    const auto helper = folder / std::string(INSTALL_HELPER_NAME);
    if (!::CopyFileW(installed_helper.c_str(), helper.c_str(), TRUE))
        return last_error("cannot copy the install helper");
    const auto package_file = folder / PACKAGE_NAME;
    KESTRAN_TRY_VOID(write_new_file(package_file, package));

    // Makes both pipe ends inheritable at first; the reading end is then taken out, since the
    // helper needs only the writing one.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    // The last of these becomes a real handle to this process, because the value of
    // GetCurrentProcess would mean the helper itself once passed there. It carries the right to
    // terminate as well as to wait, as the helper ends a launcher that stays.
    win::Handle report_read, report_write, self;
    if (!::CreatePipe(report_read.out(), report_write.out(), &inherited, 0))
        return last_error("cannot start the install helper");
    ::SetHandleInformation(report_read.get(), HANDLE_FLAG_INHERIT, 0);
    // The helper waits on it for this process to end.
    if (!::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentProcess(), ::GetCurrentProcess(),
                           self.out(), SYNCHRONIZE | PROCESS_TERMINATE, TRUE, 0))
        return last_error("cannot start the install helper");

    std::vector<std::string> args = {"install", path_text_lossy(package_file),
                                     handle_text(report_write.get()), handle_text(self.get())};
    // An absent list means no restart; an empty one restarts the launcher without arguments.
    if (restart_args) {
        args.push_back("--restart");
        args.push_back(path_text_lossy(executable));
        args.insert(args.end(), restart_args->begin(), restart_args->end());
    }
    auto line = win::command_line_for(helper, args);
    if (!line) return fail("cannot start the install helper: invalid command line");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!win::create_process(helper, *line, 0, folder, startup, {report_write.get(), self.get()},
                             started))
        return last_error("cannot start the install helper");
    win::Handle process(started.hProcess);
    ::CloseHandle(started.hThread);
    // Only the helper holds the pipe's writing end now: its end is the end of its report.
    report_write.reset();
    self.reset();

    std::string output;
    char buffer[512];
    DWORD n = 0;
    // Blocks until the helper hands off, reports a failure or ends. ReadFile fails once the last
    // writing end is closed, and that ends the loop.
    while (::ReadFile(report_read.get(), buffer, sizeof buffer, &n, nullptr) && n > 0)
        output.append(buffer, n);
    const auto report = parse_handoff_output(output);
    // The process should end soon after this: the helper waits up to 30 seconds and then
    // terminates it.
    if (report && report->kind == HandoffReport::Kind::end_now) return InstalledUpdate::handed_off;
    if (report) return fail(installer_failure_text(report->code, report->message));
    ::WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.get(), &code);
    return fail("the install helper ended without a result (exit code " + std::to_string(code) +
                ")");
}

Result<void> restart_as(const std::filesystem::path& program,
                        const std::vector<std::string>& args) {
    auto line = windows_command_line(path_text_lossy(program), args);
    if (!line) return fail("invalid program path");
    auto wide = utf8_to_utf16(*line);
    if (!wide) return fail("invalid command line");
    // CreateProcessW may write into the command line, so it gets a buffer of its own.
    std::wstring command(wide->begin(), wide->end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &process))
        return fail(io_error_text(static_cast<int>(::GetLastError())));
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    ::ExitProcess(0);
}

}  // namespace kestran::platform
