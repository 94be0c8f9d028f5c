/*
 * Holds the fixed table that ties each command name to its body and to the way it runs.
 * dispatch_command looks a name up here and then follows the entry's kind: Sync bodies run on the
 * calling thread, Async ones become runtime tasks. The table is constexpr, so lookups need no lock
 * and no setup step.
 */
#include <algorithm>
#include <array>

#include "lib/commands.h"
#include "lib/dispatch.h"

namespace kestran {

namespace {

// Every command enters here together with its body.
constexpr CommandEntry kCommands[] = {
    {"launch_game", CommandKind::Async, cmd_launch_game},
    {"install_game", CommandKind::Async, cmd_install_game},
    {"fetch_manifest", CommandKind::Async, cmd_fetch_manifest},
    {"start_download", CommandKind::Async, cmd_start_download},
    {"pause_download", CommandKind::Sync, cmd_pause_download},
    {"resume_download", CommandKind::Sync, cmd_resume_download},
    {"check_game_status", CommandKind::Sync, cmd_check_game_status},
    {"set_maintenance_flag", CommandKind::Sync, cmd_set_maintenance_flag},
    {"verify_installed_game", CommandKind::Async, cmd_verify_installed_game},
    {"verify_game_integrity", CommandKind::Sync, cmd_verify_game_integrity},
    {"fetch_directory_health", CommandKind::Async, cmd_fetch_directory_health},
    {"fetch_public_page_html", CommandKind::Async, cmd_fetch_public_page_html},
    {"get_default_config_dir", CommandKind::Sync, cmd_get_default_config_dir},
    {"store_auth_token", CommandKind::Sync, cmd_store_auth_token},
    {"get_stored_auth_token", CommandKind::Sync, cmd_get_stored_auth_token},
    {"clear_auth_token", CommandKind::Sync, cmd_clear_auth_token},
    {"detect_legacy_launcher", CommandKind::Async, cmd_detect_legacy_launcher},
    {"default_game_install_path", CommandKind::Sync, cmd_default_game_install_path},
    {"uninstall_legacy_launcher", CommandKind::Async, cmd_uninstall_legacy_launcher},
};

}  // namespace

// A linear scan by exact comparison: "Launch_game" does not match "launch_game". The pointer
// refers to static storage, so it stays valid for the whole run; nullptr means no such command.
const CommandEntry* find_command(std::string_view name) {
    for (const auto& entry : kCommands) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

// The views point at the table's string literals, so they outlive the vector.
std::vector<std::string_view> command_names() {
    std::vector<std::string_view> names;
    for (const auto& entry : kCommands) names.push_back(entry.name);
    return names;
}

}  // namespace kestran
