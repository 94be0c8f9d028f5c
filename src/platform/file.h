#pragma once
// Plain unbuffered file access for downloads and digests. Files are opened with full sharing:
// other processes may read, write or delete them while they are open. Errors are I/O error texts.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace kestran::platform {

class File {
  public:
    // Creates the file for writing, or truncates an existing one.
    static Result<File> create_truncate(const std::filesystem::path& path);
    static Result<File> open_read(const std::filesystem::path& path);

    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // Writes every byte at the current position, repeating short and interrupted writes;
    // a write that accepts no byte gives "failed to write whole buffer".
    Result<void> write_all(std::string_view bytes);
    // Up to `size` bytes; 0 at the end of the file. Interrupted reads are repeated.
    Result<std::size_t> read(char* buffer, std::size_t size);

  private:
    explicit File(std::intptr_t handle) : handle_(handle) {}
    void close();
    std::intptr_t handle_;
};

// Lets the owner, group and others run the file, as far as the umask allows. Does nothing where
// files carry no such bit (Windows).
Result<void> make_executable(const std::filesystem::path& path);

// Total size of the regular files under `path` (or of `path` itself when it is a file), links
// followed. A folder link back into the folders being walked adds nothing, so loops end.
Result<std::uint64_t> tree_size(const std::filesystem::path& path);

}  // namespace kestran::platform
