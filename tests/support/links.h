#pragma once
// Symbolic links on both systems. The Windows C++ library of the build makes none, so there the
// system call makes them; Wine makes Unix links, which it shows its programs as ordinary files
// and folders, so a test of what a link does first asks whether links show.

#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <system_error>

namespace kestran::test {

inline void make_symlink(const std::filesystem::path& target, const std::filesystem::path& link,
                         bool folder) {
#ifdef _WIN32
    const DWORD flags =
        (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(), flags))
        throw std::filesystem::filesystem_error(
            "cannot make a symbolic link", target, link,
            std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
#else
    if (folder) {
        std::filesystem::create_directory_symlink(target, link);
    } else {
        std::filesystem::create_symlink(target, link);
    }
#endif
}

// Whether a symbolic link made in `folder` shows as one.
inline bool symbolic_links_visible([[maybe_unused]] const std::filesystem::path& folder) {
#ifdef _WIN32
    const std::filesystem::path link = folder / "probe link";
    if (!::CreateSymbolicLinkW(
            link.c_str(), folder.c_str(),
            SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        return false;
    const DWORD attributes = ::GetFileAttributesW(link.c_str());
    ::RemoveDirectoryW(link.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
#else
    return true;
#endif
}

}  // namespace kestran::test
