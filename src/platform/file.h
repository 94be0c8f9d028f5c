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
    // Creates or truncates `relative` (a path without "." or "..") under the folder `root`,
    // creating the folders on the way. No link below `root` is followed: one on the way gives
    // LINK_ON_THE_WAY_TEXT, so that a link planted in the folder cannot carry a write out of it.
    static Result<File> create_truncate_beneath(const std::filesystem::path& root,
                                                const std::filesystem::path& relative);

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
    // Waits until the written bytes are on the disk.
    Result<void> sync();

  private:
    explicit File(std::intptr_t handle) : handle_(handle) {}
    void close();
    std::intptr_t handle_;
};

inline constexpr const char* LINK_ON_THE_WAY_TEXT = "a link stands on the way";

// Creates the folder `relative` under `root` with every missing one on the way, following no
// link below `root` (LINK_ON_THE_WAY_TEXT).
Result<void> create_folders_beneath(const std::filesystem::path& root,
                                    const std::filesystem::path& relative);

// Writes `bytes` to a temporary file beside `path` (its name followed by ".tmp"), flushes it to
// the disk and renames it over `path`: a reader finds the old file or the whole new one, and a
// failure leaves the old one as it was. Callers that may replace one file at once take turns.
Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes);

// Lets the owner, group and others run the file, as far as the umask allows. Does nothing where
// files carry no such bit (Windows).
Result<void> make_executable(const std::filesystem::path& path);

// Total size of the regular files under `path` (or of `path` itself when it is a file), links
// followed. A folder link back into the folders being walked adds nothing, so loops end.
Result<std::uint64_t> tree_size(const std::filesystem::path& path);

}  // namespace kestran::platform
