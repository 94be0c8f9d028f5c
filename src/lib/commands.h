#pragma once
// Bodies of the commands in the table. Each reads its own arguments from the invoke, in the
// order the table fixes, and returns the reply.

#include "lib/invoke.h"

namespace kestran {

// The lib's own commands.
Reply cmd_set_maintenance_flag(Invoke& invoke);
Reply cmd_get_default_config_dir(Invoke& invoke);
Reply cmd_pause_download(Invoke& invoke);
Reply cmd_resume_download(Invoke& invoke);

// Manifest.
Reply cmd_fetch_manifest(Invoke& invoke);

}  // namespace kestran
