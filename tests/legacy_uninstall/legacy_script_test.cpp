// The generated script, the count reader and the reply records.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "legacy_uninstall/legacy_uninstall.h"
#include "platform/executable_path.h"

namespace kestran {
namespace {

// Shared by both modes: everything before the action.
const std::string GOLDEN_HEAD = R"(
$ErrorActionPreference = 'SilentlyContinue'
$cur = '1.2''3 ’’x'
$selfDir = 'C:\Users\O''Brien\KESTRAN Games'
$paths = @(
    'HKLM:\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\*',
    'HKLM:\SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\*',
    'HKCU:\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\*'
)
$found = 0
foreach ($pattern in $paths) {
    Get-ItemProperty $pattern | ForEach-Object {
        $name = $_.DisplayName
        if (-not $name) { return }
        if ($name -notmatch 'KESTRAN') { return }
        if ($name -match 'Ostrandel' -and $name -notmatch 'Launcher') { return }
        $dv = $_.DisplayVersion
        if ($dv -eq $cur) { return }
        $loc = $_.InstallLocation
        if ($selfDir -and $loc -and ($loc -replace '\\','/' ).TrimEnd('/') -eq ($selfDir -replace '\\','/' ).TrimEnd('/')) { return }
        $cmd = $_.QuietUninstallString
        if (-not $cmd) { $cmd = $_.UninstallString }
        if (-not $cmd) { return }
        if ($selfDir -and $cmd -and $cmd.ToLower().Contains($selfDir.ToLower())) { return }
        )";

// Closes the ForEach-Object block and the foreach loop that GOLDEN_HEAD leaves open, then prints
// the counter. A full script is head, action and tail joined with nothing between them; the head
// ends in the indentation, so an action starts without any of its own.
const std::string GOLDEN_TAIL = R"(
    }
}
Write-Output $found
)";

// The action when the third argument is false. An msiexec command is turned from /I to /X and made
// quiet with /qn unless it has a quiet switch; another command gets /S unless it has a silent one.
// The counter goes up after -Wait returns, so the commands run one at a time.
const std::string GOLDEN_REMOVE_ACTION =
    R"(if ($cmd -match 'msiexec') {
            $cmd = $cmd -replace '/I', '/X' -replace ' /i', ' /x'
            if ($cmd -notmatch '/qn' -and $cmd -notmatch '/quiet') { $cmd += ' /qn' }
        } elseif ($cmd -notmatch '/S' -and $cmd -notmatch '/silent') {
            $cmd += ' /S'
        }
        Start-Process -FilePath 'cmd.exe' -ArgumentList @('/c', $cmd) -Wait -WindowStyle Hidden
        $found++)";

// Both quote characters must come out doubled, as GOLDEN_HEAD shows for $cur. The x after \x99 is
// no hex digit, so it ends the escape and stays a letter.
constexpr const char* VERSION = "1.2'3 \xE2\x80\x99x";  // ASCII apostrophe and U+2019
// The apostrophe is doubled in $selfDir while the backslashes stay single, because PowerShell has
// no backslash escapes.
constexpr const char* OWN_FOLDER = R"(C:\Users\O'Brien\KESTRAN Games)";

// Counting swaps only the action: the filters are those of the removing script, so both modes pick
// the same entries, and no command is started.
TEST(LegacyScript, CountOnlyScriptMatchesTheTemplate) {
    EXPECT_EQ(legacy_script_text(VERSION, OWN_FOLDER, true),
              GOLDEN_HEAD + "$found++" + GOLDEN_TAIL);
}

TEST(LegacyScript, RemoveScriptMatchesTheTemplate) {
    EXPECT_EQ(legacy_script_text(VERSION, OWN_FOLDER, false),
              GOLDEN_HEAD + GOLDEN_REMOVE_ACTION + GOLDEN_TAIL);
}

// An undoubled quote would end the literal and let the rest of the text run as PowerShell.
// Doubling is done for each quote without looking at its neighbours, so a''b, with two quotes,
// becomes a''''b with four.
TEST(LegacyScript, InsertedTextsCannotLeaveTheirQuotes) {
    struct Case {
        std::string text;
        std::string quoted;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"1.0.4", "1.0.4"},
        {"'", "''"},
        {"a''b", "a''''b"},
        {"'; Remove-Item C:\\ -Recurse; '", "''; Remove-Item C:\\ -Recurse; ''"},
        // PowerShell closes single-quoted strings on U+2018..U+201B as well.
        {"\xE2\x80\x98\xE2\x80\x99\xE2\x80\x9A\xE2\x80\x9B",
         "\xE2\x80\x98\xE2\x80\x98\xE2\x80\x99\xE2\x80\x99\xE2\x80\x9A\xE2\x80\x9A\xE2\x80\x9B"
         "\xE2\x80\x9B"},
        {"\xE2\x80\x9C\xE2\x80\x94", "\xE2\x80\x9C\xE2\x80\x94"},  // other punctuation stays
        {"{action}$cur", "{action}$cur"},
    };
    for (const auto& c : cases) EXPECT_EQ(powershell_single_quoted_body(c.text), c.quoted);

    // A version that looks like a later slot stays where it was put.
    const std::string script = legacy_script_text("$found++", "", true);
    // The version equals the count action here, so a second pass over the filled-in text would
    // show up. An empty folder gives an empty literal, which PowerShell takes as false, so both
    // $selfDir filters are skipped.
    EXPECT_NE(script.find("$cur = '$found++'\n$selfDir = ''\n"), std::string::npos);
}

TEST(LegacyScript, OwnFolderIsTheRunningProgramsFolder) {
    auto exe = platform::current_executable_path();
    ASSERT_TRUE(exe);
    const std::string folder = platform::path_text_lossy(exe->parent_path());
    // An empty folder would switch off the own-folder filters and make the running program's own
    // entry a candidate, so it may not pass unnoticed.
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(build_legacy_script("9.9", true), legacy_script_text("9.9", folder, true));
}

// One leading plus and leading zeros are accepted, and the value must fit 32 unsigned bits:
// 4294967295 is read, 4294967296 gives 0. Bad text also gives 0, the same as nothing found. A
// trailing line break counts as bad text, so script output needs it stripped first.
TEST(LegacyCount, ReadsOnlyCleanUnsignedNumbers) {
    struct Case {
        std::string text;
        std::uint32_t count;
    };
    const std::vector<Case> cases = {
        {"2", 2},
        {"+2", 2},
        {"0", 0},
        {"007", 7},
        {"4294967295", 4294967295u},
        {"4294967296", 0},
        {"99999999999999999999", 0},
        {"-1", 0},
        {"+", 0},
        {"", 0},
        {"abc", 0},
        {"2 2", 0},
        {"++2", 0},
        {"2\n", 0},
        {"\xD9\xA3", 0},  // Arabic 3
    };
    for (const auto& c : cases) EXPECT_EQ(parse_legacy_count(c.text), c.count) << c.text;
}

// Zero has its own wording, other counts are put into the detail text. Comparing the written JSON
// also pins the order of the keys, and the largest count shows that the number is not squeezed
// through a signed 32-bit type.
TEST(LegacyReplies, RecordsAreWrittenInTheirFixedShape) {
    EXPECT_EQ(json_to_string(to_json(make_detect_result(0))),
              R"({"found_count":0,"detail":"nothing_found"})");
    EXPECT_EQ(json_to_string(to_json(make_detect_result(2))),
              R"({"found_count":2,"detail":"found_2"})");
    EXPECT_EQ(json_to_string(to_json(make_uninstall_result(0))),
              R"({"attempted":true,"removed_count":0,"detail":"nothing_to_remove"})");
    EXPECT_EQ(json_to_string(to_json(make_uninstall_result(2))),
              R"({"attempted":true,"removed_count":2,"detail":"removed_2"})");
    EXPECT_EQ(json_to_string(to_json(make_detect_result(4294967295u))),
              R"({"found_count":4294967295,"detail":"found_4294967295"})");
}

}  // namespace
}  // namespace kestran
