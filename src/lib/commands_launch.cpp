/*
 * Gathers the launch request from the payload and hands it to launch_game with the application
 * handle and the shared state. Each read returns at its first error, so the page hears about one
 * bad argument at a time, in the order below, and launch_game is not called until all have passed.
 */
#include "lib/commands.h"
#include "lib/launch.h"

namespace kestran {

Reply cmd_launch_game(Invoke& invoke) {
    constexpr std::string_view name = "launch_game";
    const Payload& args = invoke.payload;
    LaunchGameRequest request;
    KESTRAN_TRY_SET(request.install_path, command_arg_string(args, name, "installPath"));
    KESTRAN_TRY_SET(request.exchange_code, command_arg_string(args, name, "exchangeCode"));
    KESTRAN_TRY_SET(request.state_nonce, command_arg_string(args, name, "stateNonce"));
    KESTRAN_TRY_SET(request.server_ip, command_arg_optional_string(args, name, "serverIp"));
    KESTRAN_TRY_SET(request.directory_url, command_arg_optional_string(args, name, "directoryUrl"));
    KESTRAN_TRY_SET(request.executable_rel_path,
                    command_arg_optional_string(args, name, "executableRelPath"));
    KESTRAN_TRY_ASSIGN(const std::optional<bool> hide,
                       command_arg_optional_bool(args, name, "hideWindow"));
    // An absent or null hideWindow counts as true.
    request.hide_window = hide.value_or(true);
    KESTRAN_TRY_ASSIGN(AppHandle * app, command_arg_app_handle(invoke));
    KESTRAN_TRY_ASSIGN(AppState * state, app_state_get(invoke));
    KESTRAN_TRY_VOID(launch_game(request, *app, *state));
    return Json(nullptr);
}

}  // namespace kestran
