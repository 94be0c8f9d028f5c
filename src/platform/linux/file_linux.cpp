/*
 * Wraps a Linux file descriptor in a move-only owner and adds up file sizes over a folder tree.
 * The opening functions hand back a File, whose methods act on that one descriptor until close or
 * the destructor gives it up. tree_size works apart from File, on raw descriptors: enter_folder
 * and walk_folder call each other once per folder level and share the Ancestors list, which must
 * match the folders now open. Failures come back as error text made from errno, so the text has to
 * be built before another system call can change errno.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "platform/io_error.h"

namespace kestran::platform {

Result<File> File::create_truncate(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail(last_io_error_text());
    return File(fd);
}

Result<File> File::open_read(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(last_io_error_text());
    return File(fd);
}

// Gives three outcomes: the open file, nullopt when the path does not lead to a regular file, or
// an error when a regular file was found but could not be opened.
Result<std::optional<File>> File::open_regular_read(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::optional<File>();
    // Non-blocking: a FIFO put in the file's place after the check cannot make the open wait.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fail(last_io_error_text());
    // The check is repeated on the descriptor, because the path may name something else by the
    // time it is opened.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::optional<File>();
    }
    return std::optional<File>(File(fd));
}

// Leaving -1 in the source keeps its destructor from closing a descriptor that now belongs to this
// object.
File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

File& File::operator=(File&& other) noexcept {
    // Without this check a self-move would close the file and be left holding -1.
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

File::~File() {
    close();
}

void File::close() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    // Resetting to -1 makes a second close do nothing; otherwise it could close an unrelated file
    // that was given the same number.
    handle_ = -1;
}

// One write may take only part of the data. If 10 bytes are given and the system takes 4, the view
// shrinks to the last 6 and the loop goes on. Empty input succeeds without a system call.
Result<void> File::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(last_io_error_text());
        }
        // Zero bytes written is no progress, and going on could loop for ever.
        if (n == 0) return fail(WRITE_ZERO_TEXT);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Retries only when a signal interrupts the call. The count may be smaller than size, and 0 for a
// nonzero size means the end of the file.
Result<std::size_t> File::read(char* buffer, std::size_t size) {
    for (;;) {
        ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return fail(last_io_error_text());
    }
}

// pread leaves the descriptor's own position alone, so this does not disturb a sequence of read
// calls.
Result<std::size_t> File::read_at(char* buffer, std::size_t size, std::uint64_t offset) const {
    for (;;) {
        ssize_t n = ::pread(static_cast<int>(handle_), buffer, size, static_cast<off_t>(offset));
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return fail(last_io_error_text());
    }
}

Result<void> File::sync() {
    if (::fsync(static_cast<int>(handle_)) != 0) return fail(last_io_error_text());
    return {};
}

Result<std::uint64_t> File::size() const {
    struct stat st {};
    if (::fstat(static_cast<int>(handle_), &st) != 0) return fail(last_io_error_text());
    return static_cast<std::uint64_t>(st.st_size);
}

namespace {

struct FolderId {
    dev_t dev;
    ino_t ino;
};

// Folders on the way from the walk's root to the current one: a link to one of them is a loop.
using Ancestors = std::vector<FolderId>;

// Device and inode together identify a folder whatever name led to it; an inode number alone is
// unique only within one file system.
bool on_path(const Ancestors& ancestors, const struct stat& st) {
    for (const auto& id : ancestors) {
        if (id.dev == st.st_dev && id.ino == st.st_ino) return true;
    }
    return false;
}

Result<std::uint64_t> walk_folder(int fd, Ancestors& ancestors);

// Takes ownership of `fd`, an open folder.
Result<std::uint64_t> enter_folder(int fd, Ancestors& ancestors) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        std::string text = last_io_error_text();
        ::close(fd);
        return fail(std::move(text));
    }
    // If a/link points back to a, entering the link finds a's id in the list and adds 0, which
    // ends the loop.
    if (on_path(ancestors, st)) {
        ::close(fd);
        return std::uint64_t{0};
    }
    ancestors.push_back({st.st_dev, st.st_ino});
    auto size = walk_folder(fd, ancestors);
    // The id goes whether or not the walk succeeded, so the list holds only the current path. Two
    // sibling links to one folder are therefore both counted.
    ancestors.pop_back();
    return size;
}

Result<std::uint64_t> walk_folder(int fd, Ancestors& ancestors) {
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        std::string text = last_io_error_text();
        ::close(fd);
        return fail(std::move(text));
    }
    // From here the DIR owns fd, and closedir releases both on each way out of the loop.
    struct Closer {
        DIR* dir;
        ~Closer() { ::closedir(dir); }
    } closer{dir};
    const int dfd = ::dirfd(dir);

    std::uint64_t total = 0;
    for (;;) {
        // readdir returns null both at the end and on an error; only errno tells them apart, so it
        // must be cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            if (errno != 0) return fail(last_io_error_text());
            return total;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;

        // File systems that do not report a type give DT_UNKNOWN, which also takes this branch and
        // is settled by fstatat.
        if (entry->d_type != DT_DIR) {
            // Links are followed: a link to a file counts its target.
            struct stat st {};
            if (::fstatat(dfd, name, &st, 0) != 0) return fail(last_io_error_text());
            if (S_ISREG(st.st_mode)) {
                total += static_cast<std::uint64_t>(st.st_size);
                continue;
            }
        }
        // Folders, links to folders, and anything else, which fails to open as a folder.
        int child = ::openat(dfd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (child < 0) return fail(last_io_error_text());
        auto size = enter_folder(child, ancestors);
        // The first failure below ends the whole walk, so a partial total is not returned as if it
        // were complete.
        if (!size) return size;
        total += *size;
    }
}

}  // namespace

Result<std::uint64_t> tree_size(const std::filesystem::path& path) {
    struct stat st {};
    // A path to a regular file gives that file's size; anything else must open as a folder.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return static_cast<std::uint64_t>(st.st_size);
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(last_io_error_text());
    Ancestors ancestors;
    return enter_folder(fd, ancestors);
}

}  // namespace kestran::platform
