#include "common/paths.h"
#include "game/status.h"
#include "game/verify.h"
#include "install/hashes.h"
#include "lib/commands.h"
#include "lib/launch.h"

namespace kestran {

Reply cmd_check_game_status(Invoke& invoke) {
    std::string install_path =
        KESTRAN_TRY(command_arg_string(invoke.payload, invoke.name, "installPath"));
    auto executable =
        KESTRAN_TRY(command_arg_optional_string(invoke.payload, invoke.name, "executableRelPath"));
    GameInstallStatus status = KESTRAN_TRY(check_game_status(install_path, executable));
    // What launch_game refuses to start is no playable game.
    if (!executable_stays_inside(executable)) status.executable_found = false;
    return status.to_json();
}

Reply cmd_verify_installed_game(Invoke& invoke) {
    std::string install_path =
        KESTRAN_TRY(command_arg_string(invoke.payload, invoke.name, "installPath"));
    std::string url =
        KESTRAN_TRY(command_arg_string(invoke.payload, invoke.name, "manifestHashesUrl"));
    FileHashes hashes = KESTRAN_TRY(fetch_manifest_hashes(url));
    IntegrityResult result = KESTRAN_TRY(verify_files(paths::path_from_utf8(install_path), hashes));
    return result.to_json();
}

Reply cmd_verify_game_integrity(Invoke& invoke) {
    std::string install_path =
        KESTRAN_TRY(command_arg_string(invoke.payload, invoke.name, "installPath"));
    FileHashes hashes =
        KESTRAN_TRY(string_map_from_json_value(invoke.payload, invoke.name, "manifestHashes"));
    IntegrityResult result = KESTRAN_TRY(verify_files(paths::path_from_utf8(install_path), hashes));
    return result.to_json();
}

}  // namespace kestran
