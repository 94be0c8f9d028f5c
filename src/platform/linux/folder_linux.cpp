/*
 * Creates, opens, replaces and removes entries relative to an open folder descriptor, so moving or
 * swapping the folder's path does not redirect the work. Paths with several parts go through
 * components and then enter, one step at a time, and a link met on the way is refused. Files are
 * looked at with kind_of before opening and, where an existing one may be opened, checked again
 * through the descriptor. Folder owns its descriptor, and the free functions at the end open a
 * root Folder and build on its methods.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "platform/io_error.h"

namespace kestran::platform {

namespace {

// O_NOFOLLOW guards only the last part of a path, which is why folders are entered one name at a
// time.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

int fd_of(std::intptr_t handle) {
    return static_cast<int>(handle);
}

// The text for a failed open of `name` in `parent`: a link there is refused, anything else is
// the system's error (saved before the check can change errno).
std::string open_failure(int parent, const char* name) {
    const int saved = errno;
    struct stat st {};
    // ELOOP is not the only sign of a link: with O_DIRECTORY and O_NOFOLLOW together Linux reports
    // ENOTDIR, so the entry itself is examined as well.
    if (saved == ELOOP ||
        (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)))
        return LINK_ON_THE_WAY_TEXT;
    return io_error_text(saved);
}

// Splits a path into the names to enter: "a/./b/" gives a and b, while "." gives an empty list.
Result<std::vector<std::string>> components(const std::filesystem::path& relative) {
    std::vector<std::string> names;
    for (const auto& part : relative) {
        const std::string name = part.string();
        if (name.empty() || name == "." || name == "/") continue;
        // Callers pass normalised paths; a step up could only lead out.
        if (name == "..") return fail(LINK_ON_THE_WAY_TEXT);
        names.push_back(name);
    }
    return names;
}

// Opens the folder `name` inside `parent`, creating it when it is missing and `create` is set.
Result<int> enter(int parent, const char* name, bool create, bool* created = nullptr) {
    int fd = ::openat(parent, name, kFolderFlags);
    if (fd < 0 && errno == ENOENT && create) {
        if (::mkdirat(parent, name, 0777) == 0) {
            if (created != nullptr) *created = true;
        } else if (errno != EEXIST) {
            // EEXIST is let through, since another process may have made the folder first. The
            // second open then decides whether what stands there is usable, and created stays
            // unset.
            return fail(last_io_error_text());
        }
        fd = ::openat(parent, name, kFolderFlags);
    }
    if (fd < 0) return fail(open_failure(parent, name));
    return fd;
}

// What stands under `name` without following it; nullopt when nothing does.
Result<std::optional<mode_t>> kind_of(int folder, const char* name) {
    struct stat st {};
    if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
        return std::optional<mode_t>(st.st_mode & S_IFMT);
    if (errno == ENOENT) return std::optional<mode_t>();
    return fail(last_io_error_text());
}

// The descriptor when it is a regular file; otherwise it is closed.
std::optional<int> keep_if_regular(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
    ::close(fd);
    return std::nullopt;
}

}  // namespace

// Links in this path are followed; the refusal of links applies to what is later opened beneath
// the folder.
Result<Folder> Folder::open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(last_io_error_text());
    return Folder(fd, path);
}

Folder::Folder(Folder&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

Folder::~Folder() {
    close();
}

void Folder::close() {
    if (handle_ >= 0) ::close(fd_of(handle_));
    handle_ = -1;
}

// For "a/b" the walk holds a duplicate of this folder, then a, then b, closing each one after the
// next is open. An empty list of names gives a second handle to this same folder.
Result<Folder> Folder::open_folder(const std::filesystem::path& relative, bool create) const {
    KESTRAN_TRY_ASSIGN(const auto names, components(relative));
    // A duplicate is needed because the loop closes the descriptor it leaves, and this object must
    // keep its own.
    int at = ::fcntl(fd_of(handle_), F_DUPFD_CLOEXEC, 0);
    if (at < 0) return fail(last_io_error_text());
    // Handing the descriptor to a Folder at once means that a failure further down still closes
    // it.
    Folder folder(at, path_ / relative);
    for (const auto& name : names) {
        KESTRAN_TRY_ASSIGN(const int next, enter(fd_of(folder.handle_), name.c_str(), create));
        ::close(fd_of(folder.handle_));
        folder.handle_ = next;
    }
    return folder;
}

Result<Folder> Folder::open_child(const std::filesystem::path& name, bool create,
                                  bool* created) const {
    // Set first, so that the caller reads a definite value on failure too.
    if (created != nullptr) *created = false;
    KESTRAN_TRY_ASSIGN(const auto names, components(name));
    // Exactly one name is allowed: "a/b" yields two and "." yields none, and both end in EINVAL.
    if (names.size() != 1) return fail(io_error_text(EINVAL));
    KESTRAN_TRY_ASSIGN(const int fd, enter(fd_of(handle_), names[0].c_str(), create, created));
    return Folder(fd, path_ / name);
}

// An existing file is unlinked rather than truncated, so other hard links to it and programs that
// have it open keep the old contents. The mode is further reduced by the process's umask.
Result<File> Folder::create_file(const std::filesystem::path& name, bool executable) const {
    const int dir = fd_of(handle_);
    const mode_t mode = executable ? 0777 : 0666;
    // Exclusive creation never opens what stands there; it goes first, unless it is a folder
    // or a link. A second try covers a name that another process fills meanwhile.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd =
            ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) return File(fd);
        if (errno != EEXIST) return fail(open_failure(dir, name.c_str()));
        KESTRAN_TRY_ASSIGN(const auto kind, kind_of(dir, name.c_str()));
        // The name was taken at the open but is free now, so the creation is simply tried again.
        if (!kind) continue;
        if (*kind == S_IFLNK) return fail(LINK_ON_THE_WAY_TEXT);
        if (*kind == S_IFDIR) return fail(io_error_text(EISDIR));
        // ENOENT means someone else removed the entry first, which serves just as well.
        if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT)
            return fail(last_io_error_text());
    }
    return fail(io_error_text(EEXIST));
}

Result<std::optional<File>> Folder::open_regular(const std::filesystem::path& name) const {
    const int dir = fd_of(handle_);
    KESTRAN_TRY_ASSIGN(const auto kind, kind_of(dir, name.c_str()));
    // An empty kind equals no value, so a missing name passes this test and is caught by the next
    // one, together with folders and devices.
    if (kind == S_IFLNK) return fail(LINK_ON_THE_WAY_TEXT);
    if (kind != S_IFREG) return std::optional<File>();
    // Non-blocking: should a FIFO take the file's place after the check, the open cannot wait.
    const int fd =
        ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // ENOENT means the file vanished after the check; ENXIO is what opening a socket gives.
        // Both count as no regular file.
        if (errno == ENOENT || errno == ENXIO) return std::optional<File>();
        return fail(open_failure(dir, name.c_str()));
    }
    const auto regular = keep_if_regular(fd);
    if (!regular) return std::optional<File>();
    return std::optional<File>(File(*regular));
}

// There is no O_TRUNC, so an existing file keeps its contents. FileLock relies on this function to
// get a file it can lock.
Result<File> Folder::open_or_create(const std::filesystem::path& name) const {
    const int dir = fd_of(handle_);
    KESTRAN_TRY_ASSIGN(const auto kind, kind_of(dir, name.c_str()));
    if (kind == S_IFLNK) return fail(LINK_ON_THE_WAY_TEXT);
    if (kind == S_IFDIR) return fail(io_error_text(EISDIR));
    if (kind && *kind != S_IFREG) return fail(NOT_A_FILE_TEXT);
    const int fd = ::openat(
        dir, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return fail(open_failure(dir, name.c_str()));
    const auto regular = keep_if_regular(fd);
    if (!regular) return fail(NOT_A_FILE_TEXT);
    return File(*regular);
}

// Writes a neighbour named with an added ".tmp" and renames it over the target, so readers find
// either the whole old file or the whole new one. Both names lie in the same folder, which keeps
// the rename within one file system.
Result<void> Folder::replace_file(const std::filesystem::path& name, std::string_view bytes) const {
    std::filesystem::path temp = name;
    temp += ".tmp";
    // The temporary name is the launcher's own: whatever a crash or another program left
    // there goes.
    KESTRAN_TRY_VOID(remove(temp));
    auto written = [&]() -> Result<void> {
        KESTRAN_TRY_ASSIGN(auto file, create_file(temp));
        KESTRAN_TRY_VOID(file.write_all(bytes));
        // The data must reach the disk before the rename; otherwise a power cut could leave the
        // new name on incomplete contents.
        return file.sync();
    }();
    // Reusing the same result lets one cleanup path serve a failed write, sync or rename.
    if (written) written = rename(temp, name);
    if (!written) {
        ::unlinkat(fd_of(handle_), temp.c_str(), 0);
        return written;
    }
    // The new name lasts through a power cut only once the folder is on the disk too.
    ::fsync(fd_of(handle_));
    return {};
}

Result<void> Folder::rename(const std::filesystem::path& from,
                            const std::filesystem::path& to) const {
    if (::renameat(fd_of(handle_), from.c_str(), fd_of(handle_), to.c_str()) != 0)
        return fail(last_io_error_text());
    return {};
}

Result<void> Folder::remove(const std::filesystem::path& name) const {
    // A name that is already gone counts as removed.
    if (::unlinkat(fd_of(handle_), name.c_str(), 0) != 0 && errno != ENOENT)
        return fail(last_io_error_text());
    return {};
}

// AT_REMOVEDIR refuses a folder that still has entries, so it stays; the outcome is ignored on
// purpose.
void Folder::remove_empty_folder(const std::filesystem::path& name) const {
    (void)::unlinkat(fd_of(handle_), name.c_str(), AT_REMOVEDIR);
}

Result<File> create_file_beneath(const std::filesystem::path& root,
                                 const std::filesystem::path& relative, bool executable) {
    KESTRAN_TRY_ASSIGN(const auto names, components(relative));
    // A path such as "." leaves no file name to create.
    if (names.empty()) return fail(io_error_text(EISDIR));
    KESTRAN_TRY_ASSIGN(const Folder top, Folder::open(root));
    // For "a/b.txt" this opens or creates a, and b.txt is then created inside it.
    KESTRAN_TRY_ASSIGN(const Folder parent, top.open_folder(relative.parent_path(), true));
    return parent.create_file(names.back(), executable);
}

Result<void> create_folders_beneath(const std::filesystem::path& root,
                                    const std::filesystem::path& relative) {
    KESTRAN_TRY_ASSIGN(const Folder top, Folder::open(root));
    // Opening the last folder is what creates the missing ones; the handle itself is not needed
    // afterwards.
    KESTRAN_TRY_ASSIGN(const Folder last, top.open_folder(relative, true));
    (void)last;
    return {};
}

Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes) {
    KESTRAN_TRY_ASSIGN(const Folder folder,
                       Folder::open(path.has_parent_path() ? path.parent_path() : "."));
    return folder.replace_file(path.filename(), bytes);
}

}  // namespace kestran::platform
