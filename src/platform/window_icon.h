#pragma once
// The program's own icon as RGBA pixels, for windows given no icon of their own.

#include <cstdint>
#include <optional>
#include <vector>

namespace kestran::platform {

struct IconPixels {
    unsigned width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // rows top-down, R G B A
};

// Windows: icon resource 32512 at the system's large-icon size. Linux: the PNG compiled into
// the program. nullopt when it cannot be loaded.
std::optional<IconPixels> load_program_icon();

}  // namespace kestran::platform
