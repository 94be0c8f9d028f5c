/*
 * Gives the fixed default install folder for Windows as an owned string.
 */
#include "platform/default_install_dir.h"

namespace kestran {

std::string default_install_dir_text() {
    return std::string(WINDOWS_DEFAULT_INSTALL_DIR);
}

}  // namespace kestran
