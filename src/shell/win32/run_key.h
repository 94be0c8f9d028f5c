#pragma once
// Start at log-on through a value of the current user's Run key: the quoted program path and
// its arguments, as Windows runs it.

#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace kestran::shell::win32 {

inline constexpr wchar_t RUN_KEY[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The value's text: the program in double quotes, then each argument with Windows quoting.
// nullopt for a program path that holds a double quote.
std::optional<std::string> run_value_text(const std::string& program,
                                          const std::vector<std::string>& args);

// The key is a path under HKEY_CURRENT_USER; the default is the system's Run key.
Result<void> write_run_value(const std::string& name, const std::string& text,
                             const std::wstring& key = RUN_KEY);
// Removing a value that is not there succeeds.
Result<void> delete_run_value(const std::string& name, const std::wstring& key = RUN_KEY);
std::optional<std::string> read_run_value(const std::string& name,
                                          const std::wstring& key = RUN_KEY);

// "<the system's message> (os error N)".
std::string system_error_text(unsigned long code);

}  // namespace kestran::shell::win32
