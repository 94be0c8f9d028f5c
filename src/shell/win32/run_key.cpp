/*
 * Writes, deletes and reads a named text value in the current user's part of the registry, and
 * turns Windows error codes into readable text. Each registry function opens what it needs and
 * keeps nothing open between calls. Writing and deleting report failures with the system's text,
 * while reading answers any failure with no value.
 */
#include "shell/win32/run_key.h"

#include <windows.h>

#include "platform/command_line.h"
#include "shell/win32/window.h"

namespace kestran::shell::win32 {

std::string system_error_text(unsigned long code) {
    wchar_t* buffer = nullptr;
    // The system allocates the buffer, which is why LocalFree must release it. Inserts are ignored
    // because no arguments are passed for placeholders in the text.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring message = length != 0 ? std::wstring(buffer, length) : std::wstring();
    if (buffer != nullptr) ::LocalFree(buffer);
    // System messages end in a period and a line break. For code 5 on an English system, "Access
    // is denied." becomes "Access is denied (os error 5)".
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.'))
        message.pop_back();
    return narrow(message) + " (os error " + std::to_string(code) + ")";
}

std::optional<std::string> run_value_text(const std::string& program,
                                          const std::vector<std::string>& args) {
    return windows_command_line(program, args);
}

Result<void> write_run_value(const std::string& name, const std::string& text,
                             const std::wstring& key) {
    HKEY handle = nullptr;
    // Opens the key or creates it if missing; an existing value of the same name is overwritten
    // below.
    LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                       nullptr, &handle, nullptr);
    if (status != ERROR_SUCCESS) return fail(system_error_text(status));
    const std::wstring value = widen(text);
    // The size is in bytes and includes the terminating zero: "ab" takes (2 + 1) * 2 = 6.
    status = ::RegSetValueExW(handle, widen(name).c_str(), 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(value.c_str()),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(handle);
    if (status != ERROR_SUCCESS) return fail(system_error_text(status));
    return {};
}

Result<void> delete_run_value(const std::string& name, const std::wstring& key) {
    HKEY handle = nullptr;
    LSTATUS status = ::RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_SET_VALUE, &handle);
    // A missing key, like a missing value below, counts as deleted, so the call can be repeated.
    if (status == ERROR_FILE_NOT_FOUND) return {};
    if (status != ERROR_SUCCESS) return fail(system_error_text(status));
    status = ::RegDeleteValueW(handle, widen(name).c_str());
    ::RegCloseKey(handle);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        return fail(system_error_text(status));
    return {};
}

std::optional<std::string> read_run_value(const std::string& name, const std::wstring& key) {
    DWORD type = 0;
    DWORD size = 0;
    const std::wstring value_name = widen(name);
    // The first call only asks for the size in bytes, and the type filter rejects values that are
    // not REG_SZ.
    if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value_name.c_str(), RRF_RT_REG_SZ, &type,
                       nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring value(size / sizeof(wchar_t), L'\0');
    // If the value has grown since the first call, this one fails and the result is empty.
    if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value_name.c_str(), RRF_RT_REG_SZ, &type,
                       value.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    // The reported size includes the terminator: 6 bytes for "ab" give 3 characters, and the loop
    // below removes the zero.
    value.resize(size / sizeof(wchar_t));
    while (!value.empty() && value.back() == L'\0') value.pop_back();
    return narrow(value);
}

}  // namespace kestran::shell::win32
