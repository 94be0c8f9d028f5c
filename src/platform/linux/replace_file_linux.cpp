/*
 * Flushes a file to disk and replaces a file as a whole through a temporary neighbour. The order
 * matters: write, sync, rename, then sync the folder.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/file.h"
#include "platform/io_error.h"

namespace kestran::platform {

Result<void> File::sync() {
    if (::fsync(static_cast<int>(handle_)) != 0) return fail(last_io_error_text());
    return {};
}

Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::path temp = path;
    temp += ".tmp";
    auto written = [&]() -> Result<void> {
        KESTRAN_TRY_ASSIGN(auto file, File::create_truncate(temp));
        KESTRAN_TRY_VOID(file.write_all(bytes));
        return file.sync();
    }();
    if (!written || std::rename(temp.c_str(), path.c_str()) != 0) {
        // The text is taken before unlink, which could overwrite errno. A failed write already
        // carries its own text; only a failed rename needs errno.
        const std::string text = written ? last_io_error_text() : written.error();
        ::unlink(temp.c_str());
        return fail(text);
    }
    // The new name lasts through a power cut only once the folder is on the disk too.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // By now the new file is in place, so a folder that cannot be opened does not turn the result
    // into a failure.
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return {};
}

}  // namespace kestran::platform
