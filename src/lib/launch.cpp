#include "lib/launch.h"

#include <memory>
#include <utility>

#include "common/paths.h"
#include "common/runtime.h"
#include "game/status.h"
#include "platform/firewall.h"
#include "platform/path_text.h"

namespace kestran {

const std::string_view DEFAULT_DIRECTORY_URL = KESTRAN_DEFAULT_DIRECTORY_URL;

namespace {

std::filesystem::path relative_part(const std::optional<std::string>& executable_rel_path) {
    const std::string_view relative =
        executable_rel_path ? std::string_view(*executable_rel_path) : DEFAULT_EXECUTABLE_REL_PATH;
    // make_preferred turns "/" into "\" on Windows and leaves POSIX paths alone.
    auto rel = paths::path_from_utf8(relative);
    rel.make_preferred();
    return rel;
}

}  // namespace

std::filesystem::path game_executable_path(std::string_view install_path,
                                           const std::optional<std::string>& executable_rel_path) {
    // operator/ lets an absolute part, or one naming a drive, replace the folder.
    return paths::path_from_utf8(install_path) / relative_part(executable_rel_path);
}

bool executable_stays_inside(const std::optional<std::string>& executable_rel_path) {
    const auto rel = relative_part(executable_rel_path);
    if (rel.has_root_name() || rel.has_root_directory()) return false;
    for (const auto& component : rel) {
        if (component == "..") return false;
    }
    return true;
}

std::vector<std::string> game_arguments(const LaunchGameRequest& request) {
    std::vector<std::string> args;
    args.push_back("-launcher_code=" + request.exchange_code);
    args.push_back("-state=" + request.state_nonce);
    args.emplace_back("-epiclocale=ru");
    if (request.server_ip && !request.server_ip->empty()) {
        args.push_back("-serverip=" + *request.server_ip);
    }
    const bool own_directory = request.directory_url && !request.directory_url->empty();
    args.push_back("-KestranDirectory=" +
                   (own_directory ? *request.directory_url : std::string(DEFAULT_DIRECTORY_URL)));
    return args;
}

Result<void> launch_game(const LaunchGameRequest& request, const AppHandle& app,
                         const AppState& state) {
    KESTRAN_TRY_ASSIGN(const bool maintenance, state.maintenance());
    if (maintenance) return fail(MAINTENANCE_ACTIVE_TEXT);

    const auto executable = game_executable_path(request.install_path, request.executable_rel_path);
    // The relative part comes from the downloaded manifest: it may name a file of the game,
    // never another program on the machine.
    // A folder whose installation was cut off holds no game that may start, whatever its
    // files: the status reports no executable there, and so does the launch.
    if (!executable_stays_inside(request.executable_rel_path) || !is_existing_file(executable) ||
        being_installed(paths::path_from_utf8(request.install_path))) {
        return fail(EXECUTABLE_NOT_FOUND_PREFIX + path_to_utf8_lossy(executable));
    }

    ensure_firewall_rules(executable);

    SpawnOptions spawn;
    spawn.program = executable;
    spawn.args = game_arguments(request);
    spawn.working_dir =
        executable.has_parent_path() ? executable.parent_path() : std::filesystem::path(".");
    auto child = spawn_process(spawn);
    if (!child) return fail(SPAWN_FAILED_PREFIX + child.error());

    app.events.emit(GAME_LAUNCHED_EVENT, Json(nullptr));
    // A window left as it was is left alone at the game's end too.
    const bool hide = request.hide_window;
    if (hide) app.windows.hide(MAIN_WINDOW_LABEL);

    // std::function needs a copyable callable; the process handle rides in a shared cell.
    auto owned = std::make_shared<ChildProcess>(std::move(*child));
    app.runtime.spawn_blocking(
        [owned, app, hide] { watch_game_exit(std::move(*owned), app, hide); });
    return {};
}

void watch_game_exit(ChildProcess child, AppHandle app, bool bring_back_window) {
    const std::int32_t exit_code = child.wait();
    if (bring_back_window) {
        app.windows.show(MAIN_WINDOW_LABEL);
        app.windows.set_focus(MAIN_WINDOW_LABEL);
    }
    Json payload = Json::object();
    payload["exit_code"] = exit_code;
    app.events.emit(GAME_TERMINATED_EVENT, payload);
}

}  // namespace kestran
