/*
 * Chooses the firewall program's path: the environment variable, when set, wins over the built-in
 * path. A variable set to nothing gives nullopt instead of falling back.
 */
#include <cstdlib>
#include <string_view>

#include "platform/firewall.h"

#ifndef KESTRAN_FIREWALL_PROGRAM
#define KESTRAN_FIREWALL_PROGRAM ""
#endif

namespace kestran {

std::optional<std::filesystem::path> firewall_program() {
    const char* from_env = std::getenv(FIREWALL_PROGRAM_ENV);
    const std::string_view chosen = from_env != nullptr ? from_env : KESTRAN_FIREWALL_PROGRAM;
    if (chosen.empty()) return std::nullopt;
    return std::filesystem::path(chosen);
}

}  // namespace kestran
