/*
 * Asks the kernel through the /proc/self/exe link, so the answer depends on neither argv[0] nor
 * PATH, and turns paths into text.
 */
#include <system_error>

#include "common/text.h"
#include "platform/executable_path.h"

namespace kestran::platform {

std::optional<std::filesystem::path> current_executable_path() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || path.empty()) return std::nullopt;
    return path;
}

std::string path_text_lossy(const std::filesystem::path& path) {
    return utf8_lossy(path.native());
}

}  // namespace kestran::platform
