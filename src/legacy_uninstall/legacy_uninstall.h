#pragma once
// Older launchers of the game registered in the Windows Uninstall keys: counted, or removed
// silently, by one generated PowerShell script run on the blocking pool.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace kestran {

class Runtime;

inline constexpr std::string_view LEGACY_SCRIPT_FAILED_PREFIX = "legacy launcher script failed: ";
inline constexpr std::string_view POWERSHELL_START_FAILED_PREFIX = "powershell: ";
inline constexpr std::string_view LEGACY_JOB_LOST_TEXT =
    "legacy launcher job ended without a result";

struct LegacyDetectResult {
    std::uint32_t found_count = 0;
    std::string detail;  // "found_N", or "nothing_found"
};

struct LegacyUninstallResult {
    bool attempted = true;
    std::uint32_t removed_count = 0;
    std::string detail;  // "removed_N", or "nothing_to_remove"
};

LegacyDetectResult make_detect_result(std::uint32_t found_count);
LegacyUninstallResult make_uninstall_result(std::uint32_t removed_count);
// Members in reply order.
Json to_json(const LegacyDetectResult& result);
Json to_json(const LegacyUninstallResult& result);

// Doubles every character PowerShell reads as a single quote, so the text stays inside a
// single-quoted string.
std::string powershell_single_quoted_body(std::string_view text);

// The script for this launcher's own folder.
std::string build_legacy_script(std::string_view current_version, bool count_only);
// The same with the own folder given (empty: unknown).
std::string legacy_script_text(std::string_view current_version, std::string_view own_folder,
                               bool count_only);

// One Uninstall entry's values as the script reads them; nullopt where the entry has none.
struct UninstallEntry {
    std::optional<std::string> display_name;
    std::optional<std::string> display_version;
    std::optional<std::string> install_location;
    std::optional<std::string> quiet_uninstall_string;
    std::optional<std::string> uninstall_string;
};
// Whether the script counts the entry (and in remove mode runs its uninstaller), for a launcher
// of `current_version` whose own folder is `own_folder` (empty: unknown). The script's tests of
// an entry are written from the same rules.
bool legacy_entry_counts(const UninstallEntry& entry, std::string_view current_version,
                         std::string_view own_folder);
// Those tests as script lines, each after `indent` and ending in a line feed.
std::string legacy_entry_tests_script(std::string_view indent);

std::vector<std::string> powershell_arguments(const std::string& script);
// The script's standard output as text, trimmed.
Result<std::string> run_powershell(const std::string& script);

// An optional "+" and ASCII digits up to 4294967295; anything else counts as 0.
std::uint32_t parse_legacy_count(std::string_view output);

// Each runs the script on the runtime's blocking pool and waits for it.
Result<LegacyDetectResult> detect_legacy_launcher(Runtime& runtime, std::string current_version);
Result<LegacyUninstallResult> uninstall_legacy_launcher(Runtime& runtime,
                                                        std::string current_version);

}  // namespace kestran
