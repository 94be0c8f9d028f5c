#pragma once
// Where the game's files sit under an install folder.

#include <filesystem>
#include <string_view>

#include "common/paths.h"

namespace kestran {

inline constexpr std::string_view DEFAULT_EXECUTABLE_REL_PATH =
    "Kestran/Binaries/Win64/Kestran.exe";

// The launcher's own folder inside an install folder: archives, the install lock, the marker.
inline constexpr std::string_view INSTALL_CACHE_DIR = ".kestran-cache";
// Stands in the cache folder from before an installation unpacks until its version file is
// written; a folder with it holds no finished build, whatever files are there.
inline constexpr std::string_view INSTALLING_MARKER_NAME = "installing";

inline std::filesystem::path installing_marker_path(const std::filesystem::path& install_dir) {
    return install_dir / paths::path_from_utf8(INSTALL_CACHE_DIR) /
           paths::path_from_utf8(INSTALLING_MARKER_NAME);
}

// A relative path as the manifest and the hash list write it (forward slashes) under the
// install folder, with the system's separators and joining rules; an absolute `relative`
// names itself.
inline std::filesystem::path game_file_path(const std::filesystem::path& install_dir,
                                            std::string_view relative) {
    return install_dir / paths::path_from_utf8(relative).make_preferred();
}

}  // namespace kestran
