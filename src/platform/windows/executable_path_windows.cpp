/*
 * Finds the running program's own path and turns paths into UTF-8 text for display, replacing what
 * is not valid Unicode.
 */
#include <windows.h>

#include <string>

#include "common/text.h"
#include "platform/executable_path.h"

namespace kestran::platform {

std::optional<std::filesystem::path> current_executable_path() {
    // The path may exceed MAX_PATH; grow until it fits.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::nullopt;
        // A path that does not fit is cut and reported as the full buffer size, so only a smaller
        // length is complete.
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        // Doubling from 260 gives 520, 1040 and so on to 33280, the last size tried.
        if (buffer.size() >= 32768) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

std::string path_text_lossy(const std::filesystem::path& path) {
    const std::wstring& native = path.native();
    return utf16_to_utf8_lossy(
        std::u16string_view(reinterpret_cast<const char16_t*>(native.data()), native.size()));
}

}  // namespace kestran::platform
