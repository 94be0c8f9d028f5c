/*
 * Reports whether a game is installed and whether its files match their expected hashes. The two
 * verify commands share verify_files and differ in where the hashes come from: one fetches them
 * from a URL, the other takes them from the payload. The first is Async in the command table and
 * the second Sync, so the second runs verify_files on the calling thread.
 */
#include "common/paths.h"
#include "game/status.h"
#include "game/verify.h"
#include "install/hashes.h"
#include "lib/commands.h"
#include "lib/launch.h"

namespace kestran {

Reply cmd_check_game_status(Invoke& invoke) {
    KESTRAN_TRY_ASSIGN(std::string install_path,
                       command_arg_string(invoke.payload, invoke.name, "installPath"));
    KESTRAN_TRY_ASSIGN(auto executable, command_arg_optional_string(invoke.payload, invoke.name,
                                                                    "executableRelPath"));
    KESTRAN_TRY_ASSIGN(GameInstallStatus status, check_game_status(install_path, executable));
    // What launch_game refuses to start is no playable game.
    if (!executable_stays_inside(executable)) status.executable_found = false;
    return status.to_json();
}

Reply cmd_verify_installed_game(Invoke& invoke) {
    KESTRAN_TRY_ASSIGN(std::string install_path,
                       command_arg_string(invoke.payload, invoke.name, "installPath"));
    KESTRAN_TRY_ASSIGN(std::string url,
                       command_arg_string(invoke.payload, invoke.name, "manifestHashesUrl"));
    // Fetched first, so a failed fetch ends the command before any installed file is checked.
    KESTRAN_TRY_ASSIGN(FileHashes hashes, fetch_manifest_hashes(url));
    KESTRAN_TRY_ASSIGN(IntegrityResult result,
                       verify_files(paths::path_from_utf8(install_path), hashes));
    return result.to_json();
}

Reply cmd_verify_game_integrity(Invoke& invoke) {
    KESTRAN_TRY_ASSIGN(std::string install_path,
                       command_arg_string(invoke.payload, invoke.name, "installPath"));
    // Expects an object of strings; one member of another type fails the whole command before
    // verify_files runs.
    KESTRAN_TRY_ASSIGN(FileHashes hashes,
                       string_map_from_json_value(invoke.payload, invoke.name, "manifestHashes"));
    KESTRAN_TRY_ASSIGN(IntegrityResult result,
                       verify_files(paths::path_from_utf8(install_path), hashes));
    return result.to_json();
}

}  // namespace kestran
