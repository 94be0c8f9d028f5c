#include "install/extract.h"

#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "common/io_error.h"
#include "common/paths.h"
#include "platform/file.h"
#include "zip/zip_archive.h"

namespace kestran {

namespace {

constexpr bool kWindowsPaths = std::filesystem::path::preferred_separator == '\\';
constexpr std::size_t kPiece = 8192;

std::optional<std::string> safe_join_text(std::string_view destination, std::string_view name) {
    if constexpr (kWindowsPaths) {
        const std::string base = paths::windows_normalize(destination);
        // A destination with no components would contain every path.
        if (base.empty()) return std::nullopt;
        std::string joined = paths::windows_normalize(paths::windows_join(destination, name));
        if (!paths::windows_starts_with(joined, base)) return std::nullopt;
        return joined;
    } else {
        // A drive or share never lies inside a POSIX folder; refusing it keeps the outcome
        // the same as on Windows.
        if (paths::windows_prefix(name).kind != paths::PrefixKind::None) return std::nullopt;
        const std::string base = paths::posix_normalize(destination);
        if (base.empty()) return std::nullopt;
        std::string portable(name);
        for (char& c : portable) {
            if (c == '\\') c = '/';
        }
        std::string joined = paths::posix_normalize(paths::posix_join(destination, portable));
        if (!paths::posix_starts_with(joined, base)) return std::nullopt;
        return joined;
    }
}

Result<void> create_folders(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail(io_error_text(ec));
    return {};
}

Result<void> copy_entry(zip::EntryReader& reader, const std::filesystem::path& target,
                        ExtractFault& side) {
    auto out = KESTRAN_TRY(platform::File::create_truncate(target));
    std::uint8_t buffer[kPiece];
    for (;;) {
        auto read = reader.read(buffer, sizeof buffer);
        if (!read) side = ExtractFault::Archive;
        const std::size_t got = KESTRAN_TRY(std::move(read));
        if (got == 0) break;
        KESTRAN_TRY_VOID(
            out.write_all(std::string_view(reinterpret_cast<const char*>(buffer), got)));
    }
    return {};
}

}  // namespace

std::optional<std::filesystem::path> safe_join(const std::filesystem::path& destination,
                                               std::string_view name) {
    auto joined = safe_join_text(paths::path_to_utf8(destination), name);
    if (!joined) return std::nullopt;
    return paths::path_from_utf8(*joined);
}

std::filesystem::path normalize_path(const std::filesystem::path& path) {
    const std::string text = paths::path_to_utf8(path);
    if constexpr (kWindowsPaths) {
        return paths::path_from_utf8(paths::windows_normalize(text));
    } else {
        return paths::path_from_utf8(paths::posix_normalize(text));
    }
}

Result<void> extract_archive(const std::filesystem::path& archive,
                             const std::filesystem::path& destination, ExtractFault* fault) {
    ExtractFault ignored;
    ExtractFault& side = fault != nullptr ? *fault : ignored;
    side = ExtractFault::Destination;
    KESTRAN_TRY_VOID(create_folders(destination));
    // Checked against the absolute folder, so that a relative or drive-relative destination
    // cannot let an absolute entry name through.
    std::error_code ec;
    std::filesystem::path root = std::filesystem::absolute(destination, ec);
    if (ec) return fail(io_error_text(ec));

    // Reading the archive and its entries is the archive's side; creating and writing what
    // it holds, the destination's.
    auto on_archive = [&side](auto&& result) {
        if (!result) side = ExtractFault::Archive;
        return std::forward<decltype(result)>(result);
    };
    auto opened = KESTRAN_TRY(on_archive(zip::open_archive_file(archive)));
    for (std::size_t i = 0; i < opened.size(); ++i) {
        auto reader = KESTRAN_TRY(on_archive(opened.open_entry(i)));
        const std::string name = opened.entry(i).name;
        if (!name.empty() && name.back() == '/') {
            std::string folder = name;
            while (!folder.empty() && folder.back() == '/') folder.pop_back();
            auto target = safe_join(root, folder);
            if (!target) continue;
            KESTRAN_TRY_VOID(create_folders(*target));
            continue;
        }
        auto target = safe_join(root, name);
        if (!target) {
            side = ExtractFault::Archive;
            return fail(std::string(ZIP_TRAVERSAL_PREFIX) + name);
        }
        if (target->has_parent_path()) KESTRAN_TRY_VOID(create_folders(target->parent_path()));
        KESTRAN_TRY_VOID(copy_entry(*reader, *target, side));
        // Only the execute bits are taken over, so a game built on Unix can be started here;
        // no other attribute of the archive reaches the disk.
        if ((opened.entry(i).unix_mode & 0111) != 0) KESTRAN_TRY_VOID(platform::make_executable(*target));
    }
    return {};
}

}  // namespace kestran
