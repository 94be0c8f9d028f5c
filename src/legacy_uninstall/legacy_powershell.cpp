/*
 * Runs a script in PowerShell and turns what it prints into a count. run_powershell reports a
 * missing program, a failed start and a non-zero exit code as errors; parse_legacy_count reads its
 * trimmed output.
 */
#include "common/text.h"
#include "legacy_uninstall/legacy_uninstall.h"
#include "platform/captured_process.h"
#include "platform/powershell.h"

namespace kestran {

std::vector<std::string> powershell_arguments(const std::string& script) {
    return {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command", script};
}

Result<std::string> run_powershell(const std::string& script) {
    auto program = platform::powershell_program();
    if (!program) return fail(std::string(POWERSHELL_START_FAILED_PREFIX) + program.error());
    auto process = platform::run_captured_process(*program, powershell_arguments(script));
    if (!process) return fail(std::string(POWERSHELL_START_FAILED_PREFIX) + process.error());
    if (process->exit_code != 0) {
        return fail(std::string(LEGACY_SCRIPT_FAILED_PREFIX) + utf8_lossy(process->err));
    }
    return std::string(trim(utf8_lossy(process->out)));
}

std::uint32_t parse_legacy_count(std::string_view output) {
    if (!output.empty() && output.front() == '+') output.remove_prefix(1);
    if (output.empty()) return 0;
    std::uint64_t value = 0;
    for (const char c : output) {
        // One stray character discards the digits before it, so "12x" gives 0.
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after each digit, so the 64-bit product cannot overflow: 4294967296 gives 0, not
        // a wrapped number.
        if (value > UINT32_MAX) return 0;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace kestran
