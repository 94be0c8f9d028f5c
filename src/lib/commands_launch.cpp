#include "lib/commands.h"
#include "lib/launch.h"

namespace kestran {

Reply cmd_launch_game(Invoke& invoke) {
    constexpr std::string_view name = "launch_game";
    const Payload& args = invoke.payload;
    LaunchGameRequest request;
    request.install_path = KESTRAN_TRY(command_arg_string(args, name, "installPath"));
    request.exchange_code = KESTRAN_TRY(command_arg_string(args, name, "exchangeCode"));
    request.state_nonce = KESTRAN_TRY(command_arg_string(args, name, "stateNonce"));
    request.server_ip = KESTRAN_TRY(command_arg_optional_string(args, name, "serverIp"));
    request.directory_url = KESTRAN_TRY(command_arg_optional_string(args, name, "directoryUrl"));
    request.executable_rel_path =
        KESTRAN_TRY(command_arg_optional_string(args, name, "executableRelPath"));
    AppHandle* app = KESTRAN_TRY(command_arg_app_handle(invoke));
    AppState* state = KESTRAN_TRY(app_state_get(invoke));
    KESTRAN_TRY_VOID(launch_game(request, *app, *state));
    return Json(nullptr);
}

}  // namespace kestran
