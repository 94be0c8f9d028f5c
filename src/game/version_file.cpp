/*
 * Reads and writes the small JSON record of the installed version and build number. Reading goes
 * from the file through a UTF-8 check to the parser, and the first failure ends it with its error
 * text. Writing builds the whole text in memory before the file is replaced.
 */
#include "game/version_file.h"

#include <system_error>

#include "common/json.h"
#include "common/json_reader.h"
#include "common/paths.h"
#include "common/text.h"
#include "platform/file.h"
#include "platform/io_error.h"

namespace kestran {

Result<LocalVersionFile> parse_local_version(std::string_view text) {
    JsonReader reader(text);
    LocalVersionFile file;
    auto read =
        reader.read_record("struct LocalVersionFile", {{"version", true}, {"build_number", false}},
                           [&](std::size_t index) -> JsonResult<void> {
                               // The index follows the field list above, so 0 is the version and 1
                               // the build number; reordering that list means changing this test
                               // too.
                               if (index == 0) {
                                   KESTRAN_TRY_SET(file.version, reader.read_string());
                               } else {
                                   // When the member is absent this never runs and the field keeps
                                   // its default 0, so callers cannot tell a missing build number
                                   // from a stored 0.
                                   KESTRAN_TRY_SET(file.build_number, reader.read_u32());
                               }
                               return {};
                           });
    if (!read) return fail(read.error().text());
    if (auto end = reader.finish(); !end) return fail(end.error().text());
    return file;
}

Result<std::optional<LocalVersionFile>> read_local_version(
    const std::filesystem::path& install_dir) {
    const auto path = install_dir / paths::path_from_utf8(VERSION_FILE_NAME);
    auto opened = platform::File::open_regular_read(path);
    if (!opened) return fail(std::move(opened).error());
    // An absent file is a success holding nullopt, kept apart from the I/O errors returned above.
    if (!*opened) return std::optional<LocalVersionFile>{};
    platform::File& file = **opened;
    std::string text;
    char block[16 * 1024];
    for (;;) {
        auto got = file.read(block, sizeof block);
        if (!got) return fail(std::move(got).error());
        if (*got == 0) break;
        text.append(block, *got);
    }
    // Checked on the joined text, since a multi-byte character may straddle two 16 KiB blocks.
    if (!is_valid_utf8(text)) return fail(INVALID_UTF8_TEXT);

    auto parsed = parse_local_version(text);
    if (!parsed) return fail(std::move(parsed).error());
    return std::optional<LocalVersionFile>(std::move(*parsed));
}

std::string version_file_text(std::string_view version, std::uint32_t build_number) {
    Json file = Json::object();
    file["version"] = std::string(version);
    file["build_number"] = build_number;
    return json_to_string(file, 2);
}

Result<void> write_version_file(const std::filesystem::path& install_dir, std::string_view version,
                                std::uint32_t build_number) {
    return platform::replace_file(install_dir / paths::path_from_utf8(VERSION_FILE_NAME),
                                  version_file_text(version, build_number));
}

}  // namespace kestran
