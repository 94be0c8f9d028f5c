#pragma once
// The install folder the launcher proposes when the player has chosen none.

#include <string>
#include <string_view>

namespace kestran {

// The Windows folder, a fixed text.
inline constexpr std::string_view WINDOWS_DEFAULT_INSTALL_DIR =
    "C:\\Program Files\\KESTRANLauncher\\Client";

// Windows: WINDOWS_DEFAULT_INSTALL_DIR. Linux: KESTRANLauncher/Client in the per-user data
// folder. Neither is created nor tested.
std::string default_install_dir_text();

}  // namespace kestran
