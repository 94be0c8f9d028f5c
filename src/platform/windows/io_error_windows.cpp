/*
 * Turns failure codes into texts of one form, the system's message followed by the number. A code
 * of the system category is used as it is, one of the generic category is first translated from
 * errno to a Windows code, and one of another category keeps its own message without a number.
 * Failures the C library leaves in errno take the generic route.
 */
#include <windows.h>

#include <cerrno>
#include <string>

#include "common/text.h"
#include "platform/io_error.h"

namespace kestran {

namespace {

// The C library reports errno values; the texts name the Windows code the failed call met, so
// each errno becomes the code it most often stands for.
DWORD windows_code_for_errno(int value) {
    switch (value) {
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case EACCES:
        case EPERM:
            return ERROR_ACCESS_DENIED;
        case EEXIST:
            return ERROR_ALREADY_EXISTS;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case ENOSPC:
            return ERROR_DISK_FULL;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case ENOTDIR:
            return ERROR_DIRECTORY;
        case EXDEV:
            return ERROR_NOT_SAME_DEVICE;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EMFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case EPIPE:
            return ERROR_BROKEN_PIPE;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        // Every errno not listed shares this code, so its text ends in "(os error 31)" and does
        // not show the errno.
        case EIO:
        default:
            return ERROR_GEN_FAILURE;
    }
}

}  // namespace

std::string io_error_text(int os_error) {
    const auto code = static_cast<DWORD>(os_error);
    wchar_t* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address in
    // the pointer, hence the cast; LocalFree releases it below. Placeholders such as %1 stay as
    // they are, since there are no arguments for them.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string message;
    if (length == 0 || buffer == nullptr) {
        message = "OS Error " + std::to_string(os_error) + " (FormatMessageW() returned error " +
                  std::to_string(::GetLastError()) + ")";
    } else {
        std::u16string_view text(reinterpret_cast<const char16_t*>(buffer), length);
        // System messages end in a line break, which would separate them from the number: code 5
        // gives "Access is denied. (os error 5)" on an English system.
        while (!text.empty() &&
               (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' '))
            text.remove_suffix(1);
        message = utf16_to_utf8_lossy(text);
    }
    if (buffer != nullptr) ::LocalFree(buffer);
    return message + " (os error " + std::to_string(os_error) + ")";
}

std::string io_error_text(const std::error_code& ec) {
    if (ec.category() == std::system_category()) return io_error_text(ec.value());
    if (ec.category() == std::generic_category())
        return io_error_text(static_cast<int>(windows_code_for_errno(ec.value())));
    return ec.message();
}

std::string last_io_error_text() {
    return io_error_text(std::error_code(errno, std::generic_category()));
}

}  // namespace kestran
