/*
 * Writes the version file of an installed build as a small JSON object put together by hand.
 * write_version_file gets the text from version_file_text, which escapes the version through
 * append_json_string, and passes it to platform::replace_file. install_locked calls this after the
 * hash check has passed.
 */
#include "common/paths.h"
#include "install/install_game.h"
#include "platform/file.h"

namespace kestran {

namespace {

void append_json_string(std::string& out, std::string_view text) {
    static const char* hex = "0123456789abcdef";
    out += '"';
    for (char c : text) {
        // Plain char may be signed: a UTF-8 byte from 0x80 up would then be negative, count as
        // below 0x20 and index hex out of range.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (u < 0x20) {
                    out += "\\u00";
                    out += hex[u >> 4];
                    out += hex[u & 15];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

}  // namespace

std::string version_file_text(std::string_view version, std::uint32_t build_number) {
    std::string out = "{\n  \"version\": ";
    append_json_string(out, version);
    out += ",\n  \"build_number\": ";
    out += std::to_string(build_number);
    out += "\n}";
    return out;
}

Result<void> write_version_file(const std::filesystem::path& install_dir, std::string_view version,
                                std::uint32_t build_number) {
    return platform::replace_file(install_dir / paths::path_from_utf8(VERSION_FILE_NAME),
                                  version_file_text(version, build_number));
}

}  // namespace kestran
