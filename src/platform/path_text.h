#pragma once
// Paths as the texts that error messages and tool arguments carry.

#include <filesystem>
#include <string>
#include <string_view>

namespace kestran {

// Units that are not valid Unicode become U+FFFD.
std::string path_to_utf8_lossy(const std::filesystem::path& path);

}  // namespace kestran
