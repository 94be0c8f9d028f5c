#include <windows.h>

#include <utility>

#include "platform/file_lock.h"
#include "platform/io_error.h"

namespace kestran::platform {

namespace {

// The whole range; the lock belongs to this handle, so threads exclude each other as processes
// do, and closing the handle (or the process ending) releases it. Handles are not inheritable,
// so a game started while the lock is held never keeps it.
bool lock(std::intptr_t handle, DWORD flags) {
    OVERLAPPED overlapped{};
    return ::LockFileEx(reinterpret_cast<HANDLE>(handle), LOCKFILE_EXCLUSIVE_LOCK | flags, 0,
                        MAXDWORD, MAXDWORD, &overlapped) != 0;
}

}  // namespace

Result<std::optional<FileLock>> FileLock::try_acquire(const Folder& folder,
                                                      const std::filesystem::path& name) {
    KESTRAN_TRY_ASSIGN(File file, folder.open_or_create(name));
    if (!lock(file.handle_, LOCKFILE_FAIL_IMMEDIATELY)) {
        if (::GetLastError() == ERROR_LOCK_VIOLATION) return std::optional<FileLock>();
        return fail(io_error_text(static_cast<int>(::GetLastError())));
    }
    return std::optional<FileLock>(FileLock(std::move(file)));
}

Result<FileLock> FileLock::acquire(const Folder& folder, const std::filesystem::path& name) {
    KESTRAN_TRY_ASSIGN(File file, folder.open_or_create(name));
    if (!lock(file.handle_, 0)) return fail(io_error_text(static_cast<int>(::GetLastError())));
    return FileLock(std::move(file));
}

}  // namespace kestran::platform
