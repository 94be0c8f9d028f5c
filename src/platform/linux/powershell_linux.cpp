#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/io_error.h"
#include "platform/powershell.h"

namespace kestran::platform {

namespace {

std::string_view named_program() {
    const char* from_env = std::getenv(POWERSHELL_PROGRAM_ENV);
    return (from_env != nullptr && *from_env != '\0')
               ? std::string_view(from_env)
               : std::string_view(KESTRAN_POWERSHELL_PROGRAM);
}

}  // namespace

Result<std::filesystem::path> powershell_program() {
    const std::string_view program = named_program();
    // No PowerShell is the same to the caller as one that is not installed.
    if (program.empty()) return fail(io_error_text(ENOENT));
    return std::filesystem::path(program);
}

bool uninstall_entries_possible() {
    return !named_program().empty();
}

}  // namespace kestran::platform
