#pragma once
// The two firewall rules ("KESTRAN Game", inbound and outbound) for the game executable,
// renewed by every launch and every completed install.
//
// Where the firewall tool comes from is a platform setting: on Windows it is always netsh.exe
// of the system folder, by absolute path. Linux has no per-program firewall, so nothing runs
// unless a program is configured: the build setting KESTRAN_FIREWALL_PROGRAM, which the
// environment variable of the same name overrides at run time (set but empty: nothing runs).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestran {

inline constexpr std::string_view FIREWALL_RULE_NAME = "KESTRAN Game";
inline constexpr const char* FIREWALL_PROGRAM_ENV = "KESTRAN_FIREWALL_PROGRAM";

// The argument lists of the three runs, in order: delete the rules of that name for that
// program (both directions), then add the inbound and the outbound allow rule.
std::vector<std::vector<std::string>> firewall_rule_runs(std::string_view program_text);

// The tool to run, or nullopt when this system has no firewall step.
std::optional<std::filesystem::path> firewall_program();

// Runs the three argument lists one after another, each waited for; every outcome is ignored.
// Does nothing when `executable` is not an existing file.
void ensure_firewall_rules(const std::filesystem::path& executable);

}  // namespace kestran
