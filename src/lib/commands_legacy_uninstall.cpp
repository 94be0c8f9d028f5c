// The first-run wizard's questions about the older launcher. The script runs on the
// blocking pool; these bodies wait on their worker for its answer.

#include "common/app_handle.h"
#include "legacy_uninstall/legacy_uninstall.h"
#include "lib/commands.h"

namespace kestran {

Reply cmd_detect_legacy_launcher(Invoke& invoke) {
    auto version = command_arg_string(invoke.payload, "detect_legacy_launcher", "currentVersion");
    if (!version) return fail(std::move(version).error());
    auto app = command_arg_app_handle(invoke);
    if (!app) return fail(std::move(app).error());
    auto result = detect_legacy_launcher((*app)->runtime, std::move(*version));
    if (!result) return fail(std::move(result).error());
    return to_json(*result);
}

Reply cmd_uninstall_legacy_launcher(Invoke& invoke) {
    auto version =
        command_arg_string(invoke.payload, "uninstall_legacy_launcher", "currentVersion");
    if (!version) return fail(std::move(version).error());
    auto app = command_arg_app_handle(invoke);
    if (!app) return fail(std::move(app).error());
    auto result = uninstall_legacy_launcher((*app)->runtime, std::move(*version));
    if (!result) return fail(std::move(result).error());
    return to_json(*result);
}

}  // namespace kestran
