/*
 * Opens, positions and measures stdio files by path or stream.
 */
#include <sys/stat.h>

#include "platform/stdio_file.h"

namespace kestran::platform {

std::FILE* open_stdio_file(const std::filesystem::path& path, const char* mode) {
    std::FILE* file = std::fopen(path.c_str(), mode);
    // Buffering has to be chosen before the first read or write; without it, each write goes to
    // the system directly.
    if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

int seek_stdio_file(std::FILE* file, std::uint64_t offset) {
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET);
}

std::optional<std::uint64_t> stdio_file_length(std::FILE* file) {
    struct stat st {};
    if (fstat(fileno(file), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace kestran::platform
