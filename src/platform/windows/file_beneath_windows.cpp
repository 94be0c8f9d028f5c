#include <windows.h>

#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/io_error.h"

namespace kestran::platform {

namespace {

std::string last_error_text() {
    return io_error_text(static_cast<int>(::GetLastError()));
}

Result<std::vector<std::filesystem::path>> components(const std::filesystem::path& relative) {
    std::vector<std::filesystem::path> names;
    for (const auto& part : relative) {
        const std::wstring name = part.native();
        if (name.empty() || name == L"." || name == L"\\" || name == L"/") continue;
        if (name == L"..") return fail(LINK_ON_THE_WAY_TEXT);
        names.push_back(part);
    }
    return names;
}

// Symbolic links, junctions and every other reparse point count as links.
bool is_link(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Walks the first `count` names under `root`, creating missing folders. Windows has no
// descriptor-relative open here, so each step is examined by path before it is used; the
// install folder is the player's own, and this keeps links placed there from being followed.
Result<std::filesystem::path> walk(const std::filesystem::path& root,
                                   const std::vector<std::filesystem::path>& names,
                                   std::size_t count) {
    std::filesystem::path at = root;
    for (std::size_t i = 0; i < count; ++i) {
        at /= names[i];
        const DWORD attributes = ::GetFileAttributesW(at.c_str());
        if (is_link(attributes)) return fail(LINK_ON_THE_WAY_TEXT);
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            if (!::CreateDirectoryW(at.c_str(), nullptr) &&
                ::GetLastError() != ERROR_ALREADY_EXISTS)
                return fail(last_error_text());
            if (is_link(::GetFileAttributesW(at.c_str()))) return fail(LINK_ON_THE_WAY_TEXT);
        } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            return fail(io_error_text(ERROR_DIRECTORY));
        }
    }
    return at;
}

}  // namespace

Result<File> File::create_truncate_beneath(const std::filesystem::path& root,
                                           const std::filesystem::path& relative) {
    KESTRAN_TRY_ASSIGN(const auto names, components(relative));
    if (names.empty()) return fail(io_error_text(ERROR_DIRECTORY));
    KESTRAN_TRY_ASSIGN(std::filesystem::path target, walk(root, names, names.size() - 1));
    target /= names.back();
    if (is_link(::GetFileAttributesW(target.c_str()))) return fail(LINK_ON_THE_WAY_TEXT);
    // Opening the reparse point itself, should one appear after the check, writes no target.
    HANDLE h = ::CreateFileW(
        target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail(last_error_text());
    return File(reinterpret_cast<std::intptr_t>(h));
}

Result<void> create_folders_beneath(const std::filesystem::path& root,
                                    const std::filesystem::path& relative) {
    KESTRAN_TRY_ASSIGN(const auto names, components(relative));
    KESTRAN_TRY_ASSIGN(const std::filesystem::path last, walk(root, names, names.size()));
    (void)last;
    return {};
}

}  // namespace kestran::platform
