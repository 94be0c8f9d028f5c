#pragma once
// Starting the installed game: maintenance refusal, executable lookup, firewall renewal, the
// game's command line, and the watcher that reports the game's exit.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/app_handle.h"
#include "common/result.h"
#include "game/game_paths.h"
#include "lib/app_state.h"
#include "platform/process.h"

namespace kestran {

// Base URL of the game's directory server; a build setting (KESTRAN_DEFAULT_DIRECTORY_URL).
extern const std::string_view DEFAULT_DIRECTORY_URL;

inline constexpr std::string_view GAME_LAUNCHED_EVENT = "game-launched";
inline constexpr std::string_view GAME_TERMINATED_EVENT = "game-terminated";

inline constexpr const char* MAINTENANCE_ACTIVE_TEXT = "maintenance mode active";
inline constexpr const char* EXECUTABLE_NOT_FOUND_PREFIX = "executable not found: ";
inline constexpr const char* SPAWN_FAILED_PREFIX = "spawn failed: ";

struct LaunchGameRequest {
    std::string install_path;
    std::string exchange_code;
    std::string state_nonce;
    std::optional<std::string> server_ip;
    std::optional<std::string> directory_url;
    std::optional<std::string> executable_rel_path;
    // The player's "minimize when the game starts"; callers that say nothing get the hiding.
    bool hide_window = true;
};

// The install folder joined with the relative part (the default when not given, even when
// given empty); "/" becomes the system's separator, and an absolute part replaces the folder.
std::filesystem::path game_executable_path(std::string_view install_path,
                                           const std::optional<std::string>& executable_rel_path);

// False when the relative part could lead out of the install folder: absolute, naming a drive
// or a root, or holding a ".." component.
bool executable_stays_inside(const std::optional<std::string>& executable_rel_path);

// The game's arguments in their fixed order; values go through unchanged.
std::vector<std::string> game_arguments(const LaunchGameRequest& request);

Result<void> launch_game(const LaunchGameRequest& request, const AppHandle& app,
                         const AppState& state);

// Waits on the blocking pool for the game to end, then shows and focuses window "main" (only
// when the launch hid it) and sends game-terminated with the exit code.
void watch_game_exit(ChildProcess child, AppHandle app, bool bring_back_window = true);

}  // namespace kestran
