/*
 * Answers the small commands that need no download or game code: the maintenance flag, the
 * configuration folder and the pause switch. They reply with JSON null on success, except the
 * folder command, which replies with a path.
 */
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "common/download_pause.h"
#include "common/text.h"
#include "lib/app_state.h"
#include "lib/commands.h"
#include "platform/io_error.h"
#include "platform/known_folders.h"

namespace kestran {

Reply cmd_set_maintenance_flag(Invoke& invoke) {
    KESTRAN_TRY_ASSIGN(bool active, command_arg_bool(invoke.payload, invoke.name, "active"));
    KESTRAN_TRY_ASSIGN(AppState * state, app_state_get(invoke));
    KESTRAN_TRY_VOID(state->set_maintenance(active));
    return Json(nullptr);
}

Reply cmd_get_default_config_dir(Invoke&) {
    std::filesystem::path dir =
        platform::roaming_app_data_dir().value_or(std::filesystem::path(".")) / "Ostrandel" /
        "KESTRAN";
    std::error_code ec;
    // An existing file of that name is no folder: creating it fails as mkdir would.
    if (std::filesystem::exists(dir, ec) && !std::filesystem::is_directory(dir, ec)) {
        return fail(io_error_text(std::make_error_code(std::errc::file_exists)));
    }
    // Creating a folder that already exists is no error, so repeated calls work; ec is set afresh
    // here, replacing whatever the probes above left.
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail(io_error_text(ec));
    return Json(utf8_lossy(dir.string()));
}

Reply cmd_pause_download(Invoke&) {
    // The old value is dropped, so pausing twice is the same as pausing once.
    DOWNLOAD_PAUSED.exchange(true);
    return Json(nullptr);
}

Reply cmd_resume_download(Invoke&) {
    DOWNLOAD_PAUSED.exchange(false);
    return Json(nullptr);
}

}  // namespace kestran
