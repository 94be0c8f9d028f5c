#include <windows.h>

#include "platform/firewall.h"

namespace kestran {

// Always the system folder's netsh by absolute path: a PATH search could pick up a planted one.
std::optional<std::filesystem::path> firewall_program() {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::nullopt;
    return std::filesystem::path(std::wstring(folder, length)) / L"netsh.exe";
}

}  // namespace kestran
