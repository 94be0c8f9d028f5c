/*
 * Walks the subkeys of the 64-bit machine-wide Uninstall key and returns those whose DisplayName
 * equals the wanted text. uninstall_entries_named opens each subkey and fills a RegistryEntry
 * through string_value, which gives nullopt for a value that is missing or not text, so one absent
 * value does not lose the entry. The handles are closed before the list is returned.
 */
#pragma once
// The machine's Uninstall entries with a given display name, read as the legacy launcher script
// reads them, with the values the launcher's package adds.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "legacy_uninstall/legacy_uninstall.h"
#include "platform/windows/win_util.h"

namespace kestran::test {

struct RegistryEntry {
    std::wstring key;  // the subkey's name: the product code for a Windows Installer entry
    UninstallEntry values;
    std::optional<std::string> display_icon;
    std::optional<std::string> publisher;
};

inline constexpr wchar_t UNINSTALL_KEY[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

inline std::optional<std::string> string_value(HKEY key, const wchar_t* name) {
    DWORD size = 0;
    const DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
    // This call asks only for the size in bytes; the second one reads the text.
    if (::RegGetValueW(key, nullptr, name, flags, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    if (::RegGetValueW(key, nullptr, name, flags, nullptr, text.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    // The size now counts the terminator too, which must go before the conversion.
    text.resize(size / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return platform::win::narrow_lossy(text);
}

inline std::vector<RegistryEntry> uninstall_entries_named(const std::string& display_name) {
    std::vector<RegistryEntry> found;
    HKEY root = nullptr;
    // A failure here gives an empty list, just as no match does.
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, 0, KEY_READ | KEY_WOW64_64KEY, &root) !=
        ERROR_SUCCESS)
        return found;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        // RegEnumKeyExW overwrites this with the name's length, so it is set again each round.
        DWORD length = 256;
        if (::RegEnumKeyExW(root, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        HKEY entry = nullptr;
        if (::RegOpenKeyExW(root, name, 0, KEY_READ | KEY_WOW64_64KEY, &entry) != ERROR_SUCCESS)
            continue;
        RegistryEntry read{
            name,
            {string_value(entry, L"DisplayName"), string_value(entry, L"DisplayVersion"),
             string_value(entry, L"InstallLocation"), string_value(entry, L"QuietUninstallString"),
             string_value(entry, L"UninstallString")},
            string_value(entry, L"DisplayIcon"),
            string_value(entry, L"Publisher")};
        ::RegCloseKey(entry);
        // An entry without a DisplayName holds nullopt, which equals no string.
        if (read.values.display_name == display_name) found.push_back(std::move(read));
    }
    ::RegCloseKey(root);
    return found;
}

}  // namespace kestran::test
