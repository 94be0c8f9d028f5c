/*
 * Reads version.json from an install folder in blocks, checks that it is UTF-8 and parses it. No
 * such file is a success with an empty optional; a failed read, bad encoding or a failed parse is
 * an error.
 */
#include <system_error>

#include "platform/io_error.h"
#include "common/text.h"
#include "game/status.h"
#include "platform/file.h"

namespace kestran {

Result<std::optional<LocalVersionFile>> read_local_version(
    const std::filesystem::path& install_dir) {
    const auto path = install_dir / "version.json";
    std::error_code ec;
    // With the error code nothing is thrown, and a path that cannot be examined counts as no file.
    if (!std::filesystem::is_regular_file(path, ec)) return std::optional<LocalVersionFile>{};

    auto file = platform::File::open_read(path);
    if (!file) return fail(std::move(file).error());
    std::string text;
    char block[16 * 1024];
    for (;;) {
        auto got = file->read(block, sizeof block);
        if (!got) return fail(std::move(got).error());
        if (*got == 0) break;
        text.append(block, *got);
    }
    if (!is_valid_utf8(text)) return fail(INVALID_UTF8_TEXT);

    auto parsed = parse_local_version(text);
    if (!parsed) return fail(std::move(parsed).error());
    return std::optional<LocalVersionFile>(std::move(*parsed));
}

}  // namespace kestran
