#include <sys/file.h>

#include <cerrno>
#include <utility>

#include "platform/file_lock.h"
#include "platform/io_error.h"

namespace kestran::platform {

// flock, not fcntl: its locks belong to the open file, so two threads of one process exclude
// each other as two processes do. The file is opened close-on-exec, so a game or tool started
// while the lock is held does not keep it.

Result<std::optional<FileLock>> FileLock::try_acquire(const Folder& folder,
                                                      const std::filesystem::path& name) {
    KESTRAN_TRY_ASSIGN(File file, folder.open_or_create(name));
    while (::flock(static_cast<int>(file.handle_), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return std::optional<FileLock>();
        return fail(last_io_error_text());
    }
    return std::optional<FileLock>(FileLock(std::move(file)));
}

Result<FileLock> FileLock::acquire(const Folder& folder, const std::filesystem::path& name) {
    KESTRAN_TRY_ASSIGN(File file, folder.open_or_create(name));
    while (::flock(static_cast<int>(file.handle_), LOCK_EX) != 0) {
        if (errno != EINTR) return fail(last_io_error_text());
    }
    return FileLock(std::move(file));
}

}  // namespace kestran::platform
