/*
 * Fetches the launcher manifest, with manifest_command_timeout() as its limit, and replies with it
 * as JSON; an absent or null manifestUrl is passed on as no URL.
 */
#include "lib/commands.h"
#include "manifest/manifest_fetch.h"

namespace kestran {

Reply cmd_fetch_manifest(Invoke& invoke) {
    KESTRAN_TRY_ASSIGN(std::optional<std::string> manifest_url,
                       command_arg_optional_string(invoke.payload, invoke.name, "manifestUrl"));
    KESTRAN_TRY_ASSIGN(LauncherManifest manifest,
                       fetch_manifest(manifest_url, manifest_command_timeout()));
    return launcher_manifest_to_value(manifest);
}

}  // namespace kestran
