#include <algorithm>
#include <array>

#include "lib/commands.h"
#include "lib/dispatch.h"

namespace kestran {

namespace {

// Every command enters here together with its body.
constexpr CommandEntry kCommands[] = {
    {"start_download", CommandKind::Async, cmd_start_download},
    {"pause_download", CommandKind::Sync, cmd_pause_download},
    {"resume_download", CommandKind::Sync, cmd_resume_download},
    {"check_game_status", CommandKind::Sync, cmd_check_game_status},
    {"set_maintenance_flag", CommandKind::Sync, cmd_set_maintenance_flag},
    {"verify_installed_game", CommandKind::Async, cmd_verify_installed_game},
    {"verify_game_integrity", CommandKind::Sync, cmd_verify_game_integrity},
    {"get_default_config_dir", CommandKind::Sync, cmd_get_default_config_dir},
};

}  // namespace

const CommandEntry* find_command(std::string_view name) {
    for (const auto& entry : kCommands) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

}  // namespace kestran
