#pragma once
// Where the game's files sit under an install folder.

#include <filesystem>
#include <string_view>

#include "common/paths.h"

namespace kestran {

inline constexpr std::string_view DEFAULT_EXECUTABLE_REL_PATH =
    "Kestran/Binaries/Win64/Kestran.exe";

// A relative path as the manifest and the hash list write it (forward slashes) under the
// install folder, with the system's separators and joining rules; an absolute `relative`
// names itself.
inline std::filesystem::path game_file_path(const std::filesystem::path& install_dir,
                                            std::string_view relative) {
    return install_dir / paths::path_from_utf8(relative).make_preferred();
}

}  // namespace kestran
