#pragma once
// C stdio files opened by a filesystem path, with the sharing of an ordinary file: other
// processes may read, write or delete it while it is open. On failure errno is set.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>

namespace kestran::platform {

// `mode` as for fopen ("rb", "wb"). The file is unbuffered: callers bring their own buffer.
std::FILE* open_stdio_file(const std::filesystem::path& path, const char* mode);
// 0 on success, else -1 with errno set.
int seek_stdio_file(std::FILE* file, std::uint64_t offset);
std::optional<std::uint64_t> stdio_file_length(std::FILE* file);

}  // namespace kestran::platform
