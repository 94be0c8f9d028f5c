/*
 * Assembles the PowerShell script that counts old launchers or runs their uninstallers.
 * build_legacy_script finds the running program's folder, and legacy_script_text joins fixed
 * pieces around the quoted version and folder, the entry tests and one of two actions. Both modes
 * share the tests and print $found, which parse_legacy_count reads back.
 */
#include "common/text.h"
#include "legacy_uninstall/legacy_uninstall.h"
#include "platform/executable_path.h"

namespace kestran {

namespace {

constexpr std::string_view COUNT_ACTION = "$found++";

// Kept at the indentation of its place in the template; trimming takes the first line's.
constexpr std::string_view REMOVE_ACTION = R"(
        if ($cmd -match 'msiexec') {
            $cmd = $cmd -replace '/I', '/X' -replace ' /i', ' /x'
            if ($cmd -notmatch '/qn' -and $cmd -notmatch '/quiet') { $cmd += ' /qn' }
        } elseif ($cmd -notmatch '/S' -and $cmd -notmatch '/silent') {
            $cmd += ' /S'
        }
        Start-Process -FilePath 'cmd.exe' -ArgumentList @('/c', $cmd) -Wait -WindowStyle Hidden
        $found++
)";

// Ends inside an open single quote that the next piece closes, so what is put between them must
// have been through powershell_single_quoted_body.
constexpr std::string_view SCRIPT_HEAD = R"(
$ErrorActionPreference = 'SilentlyContinue'
$cur = ')";

constexpr std::string_view SCRIPT_SELF_DIR = R"('
$selfDir = ')";

// Leaves the ForEach-Object block open for the tests: a `return` there ends the work on one entry,
// and the next one follows.
constexpr std::string_view SCRIPT_BODY = R"('
$paths = @(
    'HKLM:\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\*',
    'HKLM:\SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\*',
    'HKCU:\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\*'
)
$found = 0
foreach ($pattern in $paths) {
    Get-ItemProperty $pattern | ForEach-Object {
)";

// The tests of each entry (legacy_entry_rules.cpp) and the action stand at this indentation.
constexpr std::string_view ENTRY_INDENT = "        ";

constexpr std::string_view SCRIPT_TAIL = R"(
    }
}
Write-Output $found
)";

}  // namespace

std::string powershell_single_quoted_body(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // PowerShell also ends a single-quoted string at U+2018..U+201B (E2 80 98..9B).
        if (text[i] == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
            static_cast<unsigned char>(text[i + 2]) >= 0x98 &&
            static_cast<unsigned char>(text[i + 2]) <= 0x9B) {
            const std::string_view quote = text.substr(i, 3);
            out.append(quote).append(quote);
            // The loop's own step passes the third byte.
            i += 2;
        } else if (text[i] == '\'') {
            out.append("''");
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string legacy_script_text(std::string_view current_version, std::string_view own_folder,
                               bool count_only) {
    // Pieces are joined, never substituted, so no inserted text can reach a later slot.
    std::string script;
    // trim takes the action's first indentation away, so ENTRY_INDENT is put before it again; the
    // line feed that opens SCRIPT_TAIL ends the action's last line.
    script.append(SCRIPT_HEAD)
        .append(powershell_single_quoted_body(current_version))
        .append(SCRIPT_SELF_DIR)
        .append(powershell_single_quoted_body(own_folder))
        .append(SCRIPT_BODY)
        .append(legacy_entry_tests_script(ENTRY_INDENT))
        .append(ENTRY_INDENT)
        .append(trim(count_only ? COUNT_ACTION : REMOVE_ACTION))
        .append(SCRIPT_TAIL);
    return script;
}

std::string build_legacy_script(std::string_view current_version, bool count_only) {
    // Stays empty when the path is unknown or has no parent; the two tests that use $selfDir then
    // skip no entry.
    std::string own_folder;
    if (auto exe = platform::current_executable_path(); exe && exe->has_parent_path()) {
        own_folder = platform::path_text_lossy(exe->parent_path());
    }
    return legacy_script_text(current_version, own_folder, count_only);
}

}  // namespace kestran
