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

// Game delivery.
Reply cmd_start_download(Invoke& invoke);
Reply cmd_check_game_status(Invoke& invoke);
Reply cmd_verify_installed_game(Invoke& invoke);
Reply cmd_verify_game_integrity(Invoke& invoke);

// The refresh-token credential entry.
Reply cmd_store_auth_token(Invoke& invoke);
Reply cmd_get_stored_auth_token(Invoke& invoke);
Reply cmd_clear_auth_token(Invoke& invoke);

// The older launcher's installs.
Reply cmd_detect_legacy_launcher(Invoke& invoke);
Reply cmd_uninstall_legacy_launcher(Invoke& invoke);

// Game launch, directory health and the news page.
Reply cmd_launch_game(Invoke& invoke);
Reply cmd_fetch_directory_health(Invoke& invoke);
Reply cmd_fetch_public_page_html(Invoke& invoke);

// Game installation.
Reply cmd_install_game(Invoke& invoke);
Reply cmd_default_game_install_path(Invoke& invoke);

// Manifest.
Reply cmd_fetch_manifest(Invoke& invoke);

}  // namespace kestran
