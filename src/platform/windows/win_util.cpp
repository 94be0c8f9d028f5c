/*
 * Converts text between UTF-8 and wide strings, lengthens paths past the MAX_PATH limit and starts
 * child processes. command_line_for() builds the writable text that create_process() then hands to
 * CreateProcessW. Failed conversions come back as nullopt, except in long_path(), which falls back
 * to the path it was given.
 */
#include "platform/windows/win_util.h"

#include <memory>

#include "common/paths.h"
#include "common/text.h"
#include "platform/command_line.h"
#include "platform/executable_path.h"

namespace kestran::platform::win {

std::optional<std::wstring> widen(std::string_view utf8) {
    auto wide = utf8_to_utf16(utf8);
    if (!wide) return std::nullopt;
    return std::wstring(wide->begin(), wide->end());
}

std::wstring long_path(const std::filesystem::path& path) {
    // MAX_PATH is 260, so 247 characters come back unchanged and 248 go on to be converted.
    const std::wstring& text = path.native();
    // Folders stop at MAX_PATH less room for a short file name.
    if (text.size() < MAX_PATH - 12) return text;
    auto to_utf8 = [](const std::wstring& wide) {
        return utf16_to_utf8(
            std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
    };
    auto utf8 = to_utf8(text);
    if (!utf8) return text;
    paths::WindowsPrefix prefix = paths::windows_prefix(*utf8);
    // A path with no prefix depends on the current folder, which the extended form cannot express,
    // so it is made absolute and its prefix is read again.
    if (prefix.kind == paths::PrefixKind::None) {
        std::error_code ec;
        const std::filesystem::path full = std::filesystem::absolute(path, ec);
        if (ec) return text;
        utf8 = to_utf8(full.native());
        if (!utf8) return text;
        prefix = paths::windows_prefix(*utf8);
    }
    // The extended form is taken as written: "/", "." and ".." must be gone.
    const std::string normal = paths::windows_normalize(*utf8);
    std::string extended;
    // For a share, substr(2) drops the two leading backslashes: \\server\share\x becomes
    // \\?\UNC\server\share\x.
    if (prefix.kind == paths::PrefixKind::Unc) {
        extended = "\\\\?\\UNC\\" + normal.substr(2);
    } else if (prefix.kind == paths::PrefixKind::Disk && normal.size() > 2 && normal[2] == '\\') {
        // The backslash at index 2 tells C:\x, which becomes \\?\C:\x, from the drive-relative
        // C:x.
        extended = "\\\\?\\" + normal;
    } else {
        return text;  // already extended, a device, or drive-relative
    }
    return widen(extended).value_or(text);
}

std::string narrow_lossy(std::wstring_view wide) {
    return utf16_to_utf8_lossy(
        std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

std::optional<std::wstring> command_line_for(const std::filesystem::path& program,
                                             const std::vector<std::string>& args) {
    auto line = windows_command_line(path_text_lossy(program), args);
    if (!line) return std::nullopt;
    return widen(*line);
}

bool create_process(const std::filesystem::path& program, std::wstring& command_line, DWORD flags,
                    const std::optional<std::filesystem::path>& working_dir, STARTUPINFOW startup,
                    const std::vector<HANDLE>& inherit, PROCESS_INFORMATION& info) {
    // Only the handles named here reach the child: a child started at the same time by another
    // thread must not keep our pipes open.
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    // The sizing call above has no list to fill and is expected to fail; it only stores the number
    // of bytes needed in size.
    auto storage = std::make_unique<unsigned char[]>(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.get());
    const bool listed = !inherit.empty();
    if (listed) {
        if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return false;
        // The attribute list keeps a pointer to the handle array, not a copy, so inherit must stay
        // unchanged until the list is deleted.
        if (!::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                         const_cast<HANDLE*>(inherit.data()),
                                         inherit.size() * sizeof(HANDLE), nullptr, nullptr)) {
            // Saved because the cleanup call may overwrite the error that the caller is to read.
            const DWORD error = ::GetLastError();
            ::DeleteProcThreadAttributeList(attributes);
            ::SetLastError(error);
            return false;
        }
    }
    STARTUPINFOEXW extended{};
    extended.StartupInfo = startup;
    // cb must give the size of the extended structure, or the attribute list behind it is not
    // accepted.
    extended.StartupInfo.cb = sizeof extended;
    extended.lpAttributeList = listed ? attributes : nullptr;
    // Holds the folder's text until CreateProcessW returns; without a working_dir the child starts
    // in the caller's current folder.
    const std::wstring folder = working_dir ? working_dir->wstring() : std::wstring();
    // CreateProcessW may write into the command line, hence data() on a non-const string. Handle
    // inheritance has to be on for the list to work, and it is off altogether when the list is
    // empty.
    const BOOL ok = ::CreateProcessW(
        program.c_str(), command_line.data(), nullptr, nullptr, listed ? TRUE : FALSE,
        flags | CREATE_UNICODE_ENVIRONMENT | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0), nullptr,
        working_dir ? folder.c_str() : nullptr, &extended.StartupInfo, &info);
    const DWORD error = ::GetLastError();
    if (listed) ::DeleteProcThreadAttributeList(attributes);
    ::SetLastError(error);
    return ok != 0;
}

}  // namespace kestran::platform::win
