#include "lib/commands.h"
#include "lib/health.h"

namespace kestran {

Reply cmd_fetch_directory_health(Invoke& invoke) {
    auto base = KESTRAN_TRY(
        command_arg_optional_string(invoke.payload, "fetch_directory_health", "baseUrl"));
    return Json(KESTRAN_TRY(fetch_directory_health(base)));
}

}  // namespace kestran
