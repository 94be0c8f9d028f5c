// The launcher's install helper, shipped beside it in its MSI. Two jobs:
//   install PACKAGE REPORT_PIPE LAUNCHER_PROCESS [--restart PROGRAM ARGS...]
//       runs an update package for the launcher waiting on REPORT_PIPE (the hand-off of
//       platform/installer_handoff.h); the launcher starts it from a copy outside the program
//       folder, whose files the package replaces
//   remove-autostart VALUE_NAME
//       the package's uninstall step: the current user's Run value of the launcher
// Handles are inherited and given as decimal numbers.

#include <windows.h>
// After windows.h, which they need.
#include <msi.h>
#include <msiquery.h>
#include <shellapi.h>

#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "platform/installer_handoff.h"
#include "platform/windows/win_util.h"

namespace {

using kestran::platform::HandoffReport;
namespace win = kestran::platform::win;

constexpr wchar_t RUN_KEY[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The first action of an installation that looks at the files in use: the launcher must be gone
// by then, and nothing has been changed yet.
constexpr std::wstring_view HANDOFF_ACTION = L"InstallValidate";
constexpr DWORD LAUNCHER_END_WAIT_MS = 30'000;

struct Installation {
    HANDLE report = nullptr;  // the launcher's pipe, until the hand-off
    HANDLE launcher = nullptr;
    bool handed_off = false;
    std::string message;  // the installer's last error text before the hand-off
};

void write_report(HANDLE pipe, const HandoffReport& report) {
    const std::string line = kestran::platform::handoff_line(report);
    DWORD written = 0;
    ::WriteFile(pipe, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

void hand_off(Installation& installation) {
    write_report(installation.report, {});
    ::CloseHandle(installation.report);
    installation.report = nullptr;
    installation.handed_off = true;
    // A launcher that does not end would keep its files in use: it is ended.
    if (::WaitForSingleObject(installation.launcher, LAUNCHER_END_WAIT_MS) != WAIT_OBJECT_0) {
        ::TerminateProcess(installation.launcher, 1);
        ::WaitForSingleObject(installation.launcher, LAUNCHER_END_WAIT_MS);
    }
}

std::wstring field_text(MSIHANDLE record, UINT field) {
    DWORD size = 0;
    wchar_t empty[1] = {};
    if (::MsiRecordGetStringW(record, field, empty, &size) != ERROR_MORE_DATA) return {};
    std::wstring text(size + 1, L'\0');
    ++size;
    if (::MsiRecordGetStringW(record, field, text.data(), &size) != ERROR_SUCCESS) return {};
    text.resize(size);
    return text;
}

std::string formatted(MSIHANDLE record) {
    DWORD size = 0;
    wchar_t empty[1] = {};
    if (::MsiFormatRecordW(0, record, empty, &size) != ERROR_MORE_DATA) return {};
    std::wstring text(size + 1, L'\0');
    ++size;
    if (::MsiFormatRecordW(0, record, text.data(), &size) != ERROR_SUCCESS) return {};
    text.resize(size);
    return win::narrow_lossy(text);
}

// The answer to a question that nobody is there to see: the careful one.
int declined(UINT type) {
    switch (type & 0xF) {
        case MB_OK:
            return IDOK;
        case MB_ABORTRETRYIGNORE:
            return IDABORT;
        case MB_YESNO:
            return IDNO;
        default:
            return IDCANCEL;
    }
}

int WINAPI on_message(LPVOID context, UINT type, MSIHANDLE record) {
    auto& installation = *static_cast<Installation*>(context);
    const UINT kind = type & 0xFF000000u;
    if (kind == INSTALLMESSAGE_ACTIONSTART) {
        if (!installation.handed_off && field_text(record, 1) == HANDOFF_ACTION)
            hand_off(installation);
        return 0;
    }
    // Once the launcher is gone, Windows Installer's own window shows what goes wrong; before,
    // the launcher shows it.
    if (installation.handed_off) return 0;
    installation.message = formatted(record);
    return declined(type);
}

HANDLE handle_arg(const std::wstring& text) {
    return reinterpret_cast<HANDLE>(
        static_cast<std::uintptr_t>(std::wcstoull(text.c_str(), nullptr, 10)));
}

void start_again(const std::wstring& program, const std::vector<std::string>& args) {
    const std::filesystem::path path(program);
    auto line = win::command_line_for(path, args);
    if (!line) return;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (win::create_process(path, *line, 0, path.parent_path(), startup, {}, started)) {
        ::CloseHandle(started.hThread);
        ::CloseHandle(started.hProcess);
    }
}

int install(const std::vector<std::wstring>& args) {
    if (args.size() < 5) return ERROR_INVALID_PARAMETER;
    const std::wstring& package = args[2];
    Installation installation{handle_arg(args[3]), handle_arg(args[4])};
    std::optional<std::wstring> restart_program;
    std::vector<std::string> restart_args;
    if (args.size() >= 7 && args[5] == L"--restart") {
        restart_program = args[6];
        for (std::size_t i = 7; i < args.size(); ++i)
            restart_args.push_back(win::narrow_lossy(args[i]));
    }

    // msiexec's passive mode: a progress bar and no questions.
    ::MsiSetInternalUI(INSTALLUILEVEL(INSTALLUILEVEL_BASIC | INSTALLUILEVEL_PROGRESSONLY), nullptr);
    ::MsiSetExternalUIRecord(on_message,
                             INSTALLLOGMODE_ACTIONSTART | INSTALLLOGMODE_ERROR |
                                 INSTALLLOGMODE_FATALEXIT | INSTALLLOGMODE_USER,
                             &installation, nullptr);
    const UINT result = ::MsiInstallProductW(package.c_str(), L"REBOOT=ReallySuppress");
    if (!installation.handed_off) {
        if (!kestran::platform::installer_succeeded(result)) {
            write_report(installation.report,
                         {HandoffReport::Kind::failed, result, installation.message});
            return static_cast<int>(result);
        }
        // Done without reaching the files: the launcher still ends and starts again, as it
        // would after any installation.
        hand_off(installation);
    }
    ::DeleteFileW(package.c_str());
    // After a failure the installer has rolled back: the launcher that comes back is the old one.
    if (restart_program) start_again(*restart_program, restart_args);
    return static_cast<int>(result);
}

int remove_autostart(const std::vector<std::wstring>& args) {
    if (args.size() < 3) return ERROR_INVALID_PARAMETER;
    // Gone already is as good as removed.
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, RUN_KEY, args[2].c_str());
    return 0;
}

}  // namespace

int main() {
    int count = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (argv == nullptr) return static_cast<int>(::GetLastError());
    const std::vector<std::wstring> args(argv, argv + count);
    ::LocalFree(argv);
    if (args.size() >= 2 && args[1] == L"install") return install(args);
    if (args.size() >= 2 && args[1] == L"remove-autostart") return remove_autostart(args);
    return ERROR_INVALID_PARAMETER;
}
