#pragma once
// Per-user folders the launcher names.

#include <filesystem>
#include <optional>

namespace kestran::platform {

// Windows: the Roaming AppData known folder. Linux: $XDG_CONFIG_HOME, else $HOME/.config.
// nullopt when the lookup fails.
std::optional<std::filesystem::path> roaming_app_data_dir();

// Windows: the Local AppData known folder. Linux: $XDG_DATA_HOME, else $HOME/.local/share.
std::optional<std::filesystem::path> local_data_dir();

}  // namespace kestran::platform
