// The script's tests of one Uninstall entry, kept once: each PowerShell line beside the same
// test in C++. The script is written from the lines; legacy_entry_counts runs the tests, so an
// entry read from a real registry can be checked without PowerShell. Strings compare as the
// script's operators do for ASCII: case-insensitively (PowerShell folds other letters as well).

#include <algorithm>

#include "legacy_uninstall/legacy_uninstall.h"

namespace kestran {

namespace {

// The variables the script has set for the entry when it reaches a test.
struct EntryValues {
    const std::optional<std::string>& name;  // $name
    const std::optional<std::string>& dv;    // $dv
    const std::optional<std::string>& loc;   // $loc
    const std::optional<std::string>& cmd;   // $cmd
    std::string_view cur;                    // $cur
    std::string_view self_dir;               // $selfDir
};

struct EntryRule {
    std::string_view line;
    bool (*skips)(const EntryValues&);  // null: the line only sets a variable
};

// PowerShell's truth of a string: present and not empty.
bool truthy(const std::optional<std::string>& text) {
    return text && !text->empty();
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
    return out;
}

// -match with a pattern that is a plain word: a case-insensitive search.
bool matches(const std::optional<std::string>& text, std::string_view word) {
    return text && lowered(*text).find(lowered(word)) != std::string::npos;
}

// ($path -replace '\\','/').TrimEnd('/')
std::string slashed(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    while (!out.empty() && out.back() == '/') out.pop_back();
    return out;
}

constexpr EntryRule RULES[] = {
    {"$name = $_.DisplayName", nullptr},
    {"if (-not $name) { return }", [](const EntryValues& v) { return !truthy(v.name); }},
    {"if ($name -notmatch 'KESTRAN') { return }",
     [](const EntryValues& v) { return !matches(v.name, "KESTRAN"); }},
    {"if ($name -match 'Ostrandel' -and $name -notmatch 'Launcher') { return }",
     [](const EntryValues& v) {
         return matches(v.name, "Ostrandel") && !matches(v.name, "Launcher");
     }},
    {"$dv = $_.DisplayVersion", nullptr},
    // $null -eq '' is false: an entry without a version is not the current one.
    {"if ($dv -eq $cur) { return }",
     [](const EntryValues& v) { return v.dv && lowered(*v.dv) == lowered(v.cur); }},
    {"$loc = $_.InstallLocation", nullptr},
    {R"(if ($selfDir -and $loc -and ($loc -replace '\\','/' ).TrimEnd('/') -eq ($selfDir -replace '\\','/' ).TrimEnd('/')) { return })",
     [](const EntryValues& v) {
         return !v.self_dir.empty() && truthy(v.loc) &&
                lowered(slashed(*v.loc)) == lowered(slashed(v.self_dir));
     }},
    {"$cmd = $_.QuietUninstallString", nullptr},
    {"if (-not $cmd) { $cmd = $_.UninstallString }", nullptr},
    {"if (-not $cmd) { return }", [](const EntryValues& v) { return !truthy(v.cmd); }},
    {"if ($selfDir -and $cmd -and $cmd.ToLower().Contains($selfDir.ToLower())) { return }",
     [](const EntryValues& v) {
         return !v.self_dir.empty() && truthy(v.cmd) &&
                lowered(*v.cmd).find(lowered(v.self_dir)) != std::string::npos;
     }},
};

}  // namespace

std::string legacy_entry_tests_script(std::string_view indent) {
    std::string out;
    for (const auto& rule : RULES) out.append(indent).append(rule.line).append("\n");
    return out;
}

bool legacy_entry_counts(const UninstallEntry& entry, std::string_view current_version,
                         std::string_view own_folder) {
    const std::optional<std::string>& cmd = truthy(entry.quiet_uninstall_string)
                                                ? entry.quiet_uninstall_string
                                                : entry.uninstall_string;
    const EntryValues values{entry.display_name,     entry.display_version,
                             entry.install_location, cmd,
                             current_version,        own_folder};
    return std::none_of(std::begin(RULES), std::end(RULES), [&](const EntryRule& rule) {
        return rule.skips != nullptr && rule.skips(values);
    });
}

}  // namespace kestran
