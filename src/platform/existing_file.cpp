#include <system_error>

#include "platform/process.h"

namespace kestran {

bool is_existing_file(const std::filesystem::path& path) {
    std::error_code ec;
    // status() follows links, so a link whose target is gone fails here.
    const auto st = std::filesystem::status(path, ec);
    return !ec && std::filesystem::is_regular_file(st);
}

}  // namespace kestran
