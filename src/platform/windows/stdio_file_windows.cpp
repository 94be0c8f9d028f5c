/*
 * Opens, positions and measures C stdio files on Windows with wide paths and 64-bit offsets.
 */
#include <share.h>
#include <sys/stat.h>

#include <string>

#include "platform/stdio_file.h"

namespace kestran::platform {

std::FILE* open_stdio_file(const std::filesystem::path& path, const char* mode) {
    std::wstring wmode(mode, mode + std::char_traits<char>::length(mode));
    // _SH_DENYNO lets others open the same file for reading and writing meanwhile.
    std::FILE* file = _wfsopen(path.c_str(), wmode.c_str(), _SH_DENYNO);
    // Without a stdio buffer, each write reaches the system before the call returns.
    if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

int seek_stdio_file(std::FILE* file, std::uint64_t offset) {
    return _fseeki64(file, static_cast<long long>(offset), SEEK_SET);
}

std::optional<std::uint64_t> stdio_file_length(std::FILE* file) {
    struct _stat64 st {};
    // A failed query gives nullopt, which keeps it apart from an empty file's 0.
    if (_fstat64(_fileno(file), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace kestran::platform
