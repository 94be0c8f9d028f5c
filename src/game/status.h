#pragma once
// What is installed in a folder: the executable, the version file's build and the folder's size.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "game/version_file.h"

namespace kestran {

struct GameInstallStatus {
    std::string install_path;  // as the caller gave it
    bool executable_found = false;
    std::optional<std::string> local_version;
    std::optional<std::uint32_t> local_build;
    std::optional<std::uint64_t> disk_bytes;  // nullopt: the size walk failed

    Json to_json() const;
};

inline constexpr const char* NOT_A_DIRECTORY_TEXT = "install_path is not a directory";

// Bytes of every regular file under `path`, links followed; the first I/O error met.
Result<std::uint64_t> dir_size(const std::filesystem::path& path);

// Whether an installation into the folder has begun and not been completed: its marker stands.
bool being_installed(const std::filesystem::path& install_dir);

// `executable_rel_path` nullopt: the default executable; an empty text tests the folder itself.
Result<GameInstallStatus> check_game_status(const std::string& install_path,
                                            const std::optional<std::string>& executable_rel_path);

}  // namespace kestran
