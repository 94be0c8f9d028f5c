#include "lib/commands.h"
#include "manifest/manifest_fetch.h"

namespace kestran {

Reply cmd_fetch_manifest(Invoke& invoke) {
    std::optional<std::string> manifest_url =
        KESTRAN_TRY(command_arg_optional_string(invoke.payload, invoke.name, "manifestUrl"));
    LauncherManifest manifest =
        KESTRAN_TRY(fetch_manifest(manifest_url, manifest_command_timeout()));
    return launcher_manifest_to_value(manifest);
}

}  // namespace kestran
