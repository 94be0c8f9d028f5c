/*
 * Reports what an install folder holds: the executable, the local version and the size on disk.
 * check_game_status requires a directory, then looks for the installing marker before it trusts
 * any file there; with the marker present it returns early with only the path and the size.
 */
#include "game/status.h"

#include <system_error>

#include "common/paths.h"
#include "game/game_paths.h"
#include "platform/file.h"

namespace kestran {

Json GameInstallStatus::to_json() const {
    Json out = Json::object();
    out["installPath"] = install_path;
    out["executableFound"] = executable_found;
    // Absent values are written as null, so the key is present either way.
    out["localVersion"] = local_version ? Json(*local_version) : Json(nullptr);
    out["localBuild"] = local_build ? Json(*local_build) : Json(nullptr);
    out["diskBytes"] = disk_bytes ? Json(*disk_bytes) : Json(nullptr);
    return out;
}

Result<std::uint64_t> dir_size(const std::filesystem::path& path) {
    return platform::tree_size(path);
}

bool being_installed(const std::filesystem::path& install_dir) {
    std::error_code ec;
    // symlink_status does not follow links, so a marker that is a dangling link still counts.
    return std::filesystem::exists(
        std::filesystem::symlink_status(installing_marker_path(install_dir), ec));
}

Result<GameInstallStatus> check_game_status(const std::string& install_path,
                                            const std::optional<std::string>& executable_rel_path) {
    const std::filesystem::path root = paths::path_from_utf8(install_path);
    std::error_code ec;
    if (!std::filesystem::is_directory(root, ec)) return fail(NOT_A_DIRECTORY_TEXT);

    GameInstallStatus status;
    status.install_path = install_path;
    // A cut-off or failed installation leaves its marker: nothing there is playable yet, and
    // a version file there may not be the one a finished installation writes.
    if (being_installed(root)) {
        if (auto size = dir_size(root)) status.disk_bytes = *size;
        return status;
    }
    // The default stands in only for nullopt; an empty text is kept and joins to the folder
    // itself.
    const auto executable = game_file_path(
        root, executable_rel_path.value_or(std::string(DEFAULT_EXECUTABLE_REL_PATH)));
    status.executable_found = std::filesystem::is_regular_file(executable, ec);

    auto version = read_local_version(root);
    // An unreadable version file fails the whole check, while a failed size walk below only leaves
    // disk_bytes empty.
    if (!version) return fail(std::move(version).error());
    if (*version) {
        status.local_version = (*version)->version;
        status.local_build = (*version)->build_number;
    }

    if (auto size = dir_size(root)) status.disk_bytes = *size;
    return status;
}

}  // namespace kestran
