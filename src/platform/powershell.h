#pragma once
// Where PowerShell comes from: the system folder's powershell.exe on Windows; on Linux the
// program named by the environment variable KESTRAN_POWERSHELL_PROGRAM, else the one the
// build was configured with, else none.

#include <filesystem>

#include "common/result.h"

namespace kestran::platform {

inline constexpr const char* POWERSHELL_PROGRAM_ENV = "KESTRAN_POWERSHELL_PROGRAM";

// The error is the system's text for a program that is not there.
Result<std::filesystem::path> powershell_program();

// False where the Windows Uninstall entries the legacy script reads cannot exist: Linux, unless
// a PowerShell is named there to stand in for Windows.
bool uninstall_entries_possible();

}  // namespace kestran::platform
