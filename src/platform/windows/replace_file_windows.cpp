/*
 * Replaces a file's content through a temporary file beside it: the bytes are written and flushed
 * under the name with .tmp added, and the finished file is then moved over the target. On failure
 * the temporary file is deleted.
 */
#include <windows.h>

#include "platform/file.h"
#include "platform/io_error.h"

namespace kestran::platform {

Result<void> File::sync() {
    if (!::FlushFileBuffers(reinterpret_cast<HANDLE>(handle_)))
        return fail(io_error_text(static_cast<int>(::GetLastError())));
    return {};
}

Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::path temp = path;
    temp += L".tmp";
    // The file is closed when this lambda returns, ahead of the move.
    auto written = [&]() -> Result<void> {
        KESTRAN_TRY_ASSIGN(auto file, File::create_truncate(temp));
        KESTRAN_TRY_VOID(file.write_all(bytes));
        return file.sync();
    }();
    // Write-through: the call returns once the rename is on the disk.
    if (!written || !::MoveFileExW(temp.c_str(), path.c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // Taken before DeleteFileW, which can overwrite the last error.
        const std::string text =
            written ? io_error_text(static_cast<int>(::GetLastError())) : written.error();
        ::DeleteFileW(temp.c_str());
        return fail(text);
    }
    return {};
}

}  // namespace kestran::platform
