#pragma once
// Where the running program lives, as a path and as text for scripts.

#include <filesystem>
#include <optional>
#include <string>

namespace kestran::platform {

// nullopt when the system cannot tell.
std::optional<std::filesystem::path> current_executable_path();

// The path as UTF-8 text; what cannot be converted becomes U+FFFD.
std::string path_text_lossy(const std::filesystem::path& path);

}  // namespace kestran::platform
