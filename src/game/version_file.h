#pragma once
// The version file an installation leaves in its folder: its name, reader and writer.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace kestran {

inline constexpr std::string_view VERSION_FILE_NAME = "version.json";

struct LocalVersionFile {
    std::string version;
    std::uint32_t build_number = 0;
};

// `version.json` text: an object (or an array) with `version` and an optional `build_number`.
// Errors are the JSON reader's texts with their position.
Result<LocalVersionFile> parse_local_version(std::string_view text);

// The folder's version file; nullopt when there is no regular file of that name.
Result<std::optional<LocalVersionFile>> read_local_version(
    const std::filesystem::path& install_dir);

// The version file's exact bytes: four lines, two-blank indent, no final line feed.
std::string version_file_text(std::string_view version, std::uint32_t build_number);
// Replaces the folder's version file whole.
Result<void> write_version_file(const std::filesystem::path& install_dir, std::string_view version,
                                std::uint32_t build_number);

}  // namespace kestran
