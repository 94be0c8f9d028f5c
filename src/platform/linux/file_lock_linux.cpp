#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/file_lock.h"
#include "platform/io_error.h"

namespace kestran::platform {

Result<FileLock> FileLock::acquire(const std::filesystem::path& path) {
    // Close-on-exec: a game or tool started while the lock is held must not keep it.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return fail(last_io_error_text());
    // flock, not fcntl: its locks belong to the open file, so two threads of one process
    // exclude each other as two processes do.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        std::string text = last_io_error_text();
        ::close(fd);
        return fail(std::move(text));
    }
    return FileLock(fd);
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

FileLock::~FileLock() {
    release();
}

void FileLock::release() {
    // Closing the last descriptor of the open file drops the lock.
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

}  // namespace kestran::platform
