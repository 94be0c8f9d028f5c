#pragma once
// Checking an install folder against a build's hash list.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace kestran {

// Relative path (forward slashes) to the expected SHA-256 digest in hex.
using FileHashes = std::map<std::string, std::string>;

struct IntegrityResult {
    bool ok = true;
    std::vector<std::string> failed_files;  // as the list spells them
    std::uint64_t checked = 0;

    Json to_json() const;
};

// Lower-case hex SHA-256 of a whole file, read in 64 KiB blocks; I/O error text on failure.
Result<std::string> sha256_file_hex(const std::filesystem::path& path);

// A missing entry, or one that is not a regular file, fails; a file that cannot be opened or
// read fails the whole check. Reads only. Files are digested on threads of the check's own, at
// most one per core, largest first, while the caller waits; the outcome and the order of
// `failed_files` are those of a walk in the list's order.
Result<IntegrityResult> verify_files(const std::filesystem::path& install_dir,
                                     const FileHashes& hashes);

}  // namespace kestran
