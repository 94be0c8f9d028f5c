#include "common/json_reader.h"
#include "game/status.h"

namespace kestran {

Result<LocalVersionFile> parse_local_version(std::string_view text) {
    JsonReader reader(text);
    LocalVersionFile file;
    auto read =
        reader.read_record("struct LocalVersionFile", {{"version", true}, {"build_number", false}},
                           [&](std::size_t index) -> JsonResult<void> {
                               if (index == 0) {
                                   KESTRAN_TRY_SET(file.version, reader.read_string());
                               } else {
                                   KESTRAN_TRY_SET(file.build_number, reader.read_u32());
                               }
                               return {};
                           });
    if (!read) return fail(read.error().text());
    if (auto end = reader.finish(); !end) return fail(end.error().text());
    return file;
}

}  // namespace kestran
