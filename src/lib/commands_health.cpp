/*
 * Passes the optional base URL to the health check and replies with a JSON boolean; an unreachable
 * server gives false, not an error.
 */
#include "lib/commands.h"
#include "lib/health.h"

namespace kestran {

Reply cmd_fetch_directory_health(Invoke& invoke) {
    KESTRAN_TRY_ASSIGN(auto base, command_arg_optional_string(invoke.payload,
                                                              "fetch_directory_health", "baseUrl"));
    KESTRAN_TRY_ASSIGN(auto health, fetch_directory_health(base));
    return Json(std::move(health));
}

}  // namespace kestran
