#include <algorithm>
#include <array>

#include "lib/commands.h"
#include "lib/dispatch.h"

namespace kestran {

namespace {

// Every command enters here together with its body.
constexpr CommandEntry kCommands[] = {
    {"pause_download", CommandKind::Sync, cmd_pause_download},
    {"resume_download", CommandKind::Sync, cmd_resume_download},
    {"set_maintenance_flag", CommandKind::Sync, cmd_set_maintenance_flag},
    {"get_default_config_dir", CommandKind::Sync, cmd_get_default_config_dir},
    {"fetch_manifest", CommandKind::Async, cmd_fetch_manifest},
};

}  // namespace

const CommandEntry* find_command(std::string_view name) {
    for (const auto& entry : kCommands) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

}  // namespace kestran
