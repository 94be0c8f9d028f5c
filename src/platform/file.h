#pragma once
// Plain unbuffered file access for downloads, digests and unpacking. Files are opened with full
// sharing: other processes may read, write or delete them while they are open. Errors are I/O
// error texts.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace kestran::platform {

class FileLock;
class Folder;

class File {
  public:
    // Creates the file for writing, or truncates an existing one.
    static Result<File> create_truncate(const std::filesystem::path& path);
    static Result<File> open_read(const std::filesystem::path& path);
    // Opens `path` for reading when it names a regular file (links followed). nullopt when it
    // names anything else or cannot be examined: such a thing is not opened, and a FIFO or
    // device swapped in after the check is opened in a way that cannot wait, then let go.
    static Result<std::optional<File>> open_regular_read(const std::filesystem::path& path);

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
    // Up to `size` bytes at `offset`, leaving no position behind: threads may read one file
    // at once. 0 at the end of the file.
    Result<std::size_t> read_at(char* buffer, std::size_t size, std::uint64_t offset) const;
    Result<std::uint64_t> size() const;
    // Waits until the written bytes are on the disk.
    Result<void> sync();

  private:
    friend class Folder;
    friend class FileLock;
    explicit File(std::intptr_t handle) : handle_(handle) {}
    void close();
    std::intptr_t handle_;
};

inline constexpr const char* LINK_ON_THE_WAY_TEXT = "a link stands on the way";
// Something that is neither a file nor a link (a FIFO, a device, a socket) stands where a file
// is kept that may not be replaced.
inline constexpr const char* NOT_A_FILE_TEXT = "not a regular file";

// An open folder. What lies below it is reached from its handle, one name at a time, and no
// link below it is followed: one on the way gives LINK_ON_THE_WAY_TEXT, so that a link planted
// in the folder cannot carry a read or a write out of it. Threads may share one folder.
class Folder {
  public:
    // The folder `path` itself; a link there is followed, for it is the caller's choice.
    static Result<Folder> open(const std::filesystem::path& path);

    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder();

    // The folder `relative` (a path without "." or "..") below this one, created with every
    // missing one on the way when `create` is set.
    Result<Folder> open_folder(const std::filesystem::path& relative, bool create) const;
    // The folder `name` directly in this one, with one open; created when missing and `create`
    // is set, and `created`, when given, then tells whether this call made it.
    Result<Folder> open_child(const std::filesystem::path& name, bool create,
                              bool* created = nullptr) const;

    // A new file `name` in this folder, open for writing. Whatever file stands under the name
    // is unlinked first, never opened: a hard link to it keeps its bytes, and a FIFO or device
    // there is replaced. A folder there fails with the system's text, a link with
    // LINK_ON_THE_WAY_TEXT. `executable`: the owner, group and others may run it, as far as the
    // umask allows (nothing where files carry no such bit: Windows).
    Result<File> create_file(const std::filesystem::path& name, bool executable = false) const;
    // The regular file `name` in this folder, open for reading; nullopt when none stands there
    // (missing, a FIFO, a device, a folder). A link is LINK_ON_THE_WAY_TEXT.
    Result<std::optional<File>> open_regular(const std::filesystem::path& name) const;
    // The file `name`, created when missing, open for reading and writing; for lock files,
    // which must never be replaced. Anything else there is LINK_ON_THE_WAY_TEXT (a link),
    // NOT_A_FILE_TEXT or the system's text (a folder).
    Result<File> open_or_create(const std::filesystem::path& name) const;

    // Writes `bytes` as a new file beside `name` (its name followed by ".tmp"), flushes it to
    // the disk and renames it over `name`: a reader finds the old file or the whole new one, a
    // failure leaves the old one as it was, and a hard link to the old one keeps its bytes.
    // Callers that may replace one file at once take turns.
    Result<void> replace_file(const std::filesystem::path& name, std::string_view bytes) const;
    // Renames `from` over `to`, both in this folder; a link under either name is renamed, not
    // followed.
    Result<void> rename(const std::filesystem::path& from, const std::filesystem::path& to) const;
    // Unlinks the file `name`; nothing there counts as success.
    Result<void> remove(const std::filesystem::path& name) const;
    // Removes the folder `name` when it is empty; anything else is left, and that is no failure.
    void remove_empty_folder(const std::filesystem::path& name) const;

  private:
    Folder(std::intptr_t handle, std::filesystem::path path)
        : handle_(handle), path_(std::move(path)) {}
    void close();
    std::intptr_t handle_;
    // Where the folder was opened, for the systems that also need a path.
    std::filesystem::path path_;
};

// A new file `relative` (a path without "." or "..") under the folder `root`, with the folders
// on the way created, as Folder::create_file makes it.
Result<File> create_file_beneath(const std::filesystem::path& root,
                                 const std::filesystem::path& relative, bool executable = false);

// Creates the folder `relative` under `root` with every missing one on the way, following no
// link below `root` (LINK_ON_THE_WAY_TEXT).
Result<void> create_folders_beneath(const std::filesystem::path& root,
                                    const std::filesystem::path& relative);

// Folder::replace_file of `path`'s name in its folder, which is opened as the caller's choice.
Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes);

// Total size of the regular files under `path` (or of `path` itself when it is a file), links
// followed. A folder link back into the folders being walked adds nothing, so loops end.
Result<std::uint64_t> tree_size(const std::filesystem::path& path);

}  // namespace kestran::platform
