#pragma once
// Paths to and from the UTF-8 texts that commands carry.

#include <filesystem>
#include <string>
#include <string_view>

namespace kestran {

std::filesystem::path path_from_utf8(std::string_view text);
// Units that are not valid Unicode become U+FFFD.
std::string path_to_utf8_lossy(const std::filesystem::path& path);

}  // namespace kestran
