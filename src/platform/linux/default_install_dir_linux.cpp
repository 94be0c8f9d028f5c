#include "platform/default_install_dir.h"
#include "platform/known_folders.h"

namespace kestran {

std::string default_install_dir_text() {
    const auto data = platform::local_data_dir();
    // Without a home the folder is relative to wherever the launcher runs.
    const std::filesystem::path base = data ? *data : std::filesystem::path(".");
    return (base / "KESTRANLauncher" / "Client").string();
}

}  // namespace kestran
