/*
 * Finds the user's configuration and data folders from the environment. The XDG variable is tried
 * first, then a fixed place under HOME, and nullopt is returned when neither holds an absolute
 * path. Nothing is created or checked on disk.
 */
#include <cstdlib>

#include "platform/known_folders.h"

namespace kestran::platform {

namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    std::filesystem::path path(value);
    // Relative values are ignored, as the XDG rules require.
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

// With XDG_DATA_HOME unset and HOME set to /home/u, the data folder is /home/u/.local/share.
std::optional<std::filesystem::path> xdg_dir(const char* variable, const char* home_relative) {
    if (auto dir = absolute_env(variable)) return dir;
    if (auto home = absolute_env("HOME")) return *home / home_relative;
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> roaming_app_data_dir() {
    return xdg_dir("XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> local_data_dir() {
    return xdg_dir("XDG_DATA_HOME", ".local/share");
}

}  // namespace kestran::platform
