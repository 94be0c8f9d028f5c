#include <windows.h>

#include "platform/io_error.h"
#include "platform/powershell.h"

namespace kestran::platform {

// Always the system folder's copy by absolute path: a search could pick up a planted one.
Result<std::filesystem::path> powershell_program() {
    wchar_t system_dir[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(system_dir, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return fail(io_error_text(static_cast<int>(::GetLastError())));
    return std::filesystem::path(std::wstring(system_dir, length)) / L"WindowsPowerShell" /
           L"v1.0" / L"powershell.exe";
}

bool uninstall_entries_possible() {
    return true;
}

}  // namespace kestran::platform
