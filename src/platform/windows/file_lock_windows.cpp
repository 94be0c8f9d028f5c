#include <windows.h>

#include <utility>

#include "platform/file_lock.h"
#include "platform/io_error.h"

namespace kestran::platform {

namespace {

const std::intptr_t kNone = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);

HANDLE as_handle(std::intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

}  // namespace

Result<FileLock> FileLock::acquire(const std::filesystem::path& path) {
    // Not inheritable (the default), so a game started while the lock is held never keeps it.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail(io_error_text(static_cast<int>(::GetLastError())));
    // The whole range, waiting; the lock belongs to this handle, so threads exclude each other
    // as processes do, and closing the handle (or the process ending) releases it.
    OVERLAPPED overlapped{};
    if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &overlapped)) {
        const int error = static_cast<int>(::GetLastError());
        ::CloseHandle(h);
        return fail(io_error_text(error));
    }
    return FileLock(reinterpret_cast<std::intptr_t>(h));
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        handle_ = std::exchange(other.handle_, kNone);
    }
    return *this;
}

FileLock::~FileLock() {
    release();
}

void FileLock::release() {
    if (handle_ != kNone) ::CloseHandle(as_handle(handle_));
    handle_ = kNone;
}

}  // namespace kestran::platform
