#include "install/extract.h"

#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "common/paths.h"
#include "platform/file.h"
#include "platform/io_error.h"
#include "zip/zip_archive.h"

namespace kestran {

namespace {

constexpr bool kWindowsPaths = std::filesystem::path::preferred_separator == '\\';
// Large pieces keep the system calls few: 256 KiB measured fastest between 64 KiB and 1 MiB,
// and it is allocated once per extraction.
constexpr std::size_t kPiece = 256 * 1024;

Result<void> create_folders(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail(io_error_text(ec));
    return {};
}

// A link in the destination must not carry a write out of it: such a write is refused as
// the name itself would be.
Result<void> refuse_links(Result<void> created, std::string_view name) {
    if (!created && created.error() == platform::LINK_ON_THE_WAY_TEXT)
        return fail(std::string(ZIP_TRAVERSAL_PREFIX) + std::string(name));
    return created;
}

Result<void> copy_entry(zip::EntryReader& reader, const std::filesystem::path& root,
                        const std::filesystem::path& relative, bool executable,
                        std::string_view name, ExtractFault& side,
                        std::vector<std::uint8_t>& piece) {
    auto created = platform::create_file_beneath(root, relative, executable);
    if (!created) return refuse_links(fail(std::move(created).error()), name);
    auto out = std::move(*created);
    std::uint8_t* buffer = piece.data();
    for (;;) {
        auto read = reader.read(buffer, piece.size());
        if (!read) side = ExtractFault::Archive;
        KESTRAN_TRY_ASSIGN(const std::size_t got, std::move(read));
        if (got == 0) break;
        KESTRAN_TRY_VOID(
            out.write_all(std::string_view(reinterpret_cast<const char*>(buffer), got)));
    }
    return {};
}

}  // namespace

std::optional<std::filesystem::path> safe_join(const std::filesystem::path& destination,
                                               std::string_view name) {
    auto joined = paths::contained_join(paths::path_to_utf8(destination), name);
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
    if (fault != nullptr) *fault = ExtractFault::Destination;
    KESTRAN_TRY_VOID(create_folders(destination));
    auto file = platform::File::open_read(archive);
    if (!file) {
        if (fault != nullptr) *fault = ExtractFault::Archive;
        return fail(std::move(file).error());
    }
    return extract_archive(std::move(*file), destination, fault);
}

Result<void> extract_archive(platform::File archive, const std::filesystem::path& destination,
                             ExtractFault* fault) {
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
    // What lies below the destination is created step by step from it, following no link;
    // the walk starts from the lexical form, the one that the names were checked against.
    const std::filesystem::path base = normalize_path(root);
    KESTRAN_TRY_VOID(create_folders(base));
    KESTRAN_TRY_ASSIGN(auto opened, on_archive(zip::Archive::open(std::move(archive))));
    std::vector<std::uint8_t> piece(kPiece);
    for (std::size_t i = 0; i < opened.size(); ++i) {
        KESTRAN_TRY_ASSIGN(auto reader, on_archive(opened.open_entry(i)));
        const std::string name = opened.entry(i).name;
        if (!name.empty() && name.back() == '/') {
            std::string folder = name;
            while (!folder.empty() && folder.back() == '/') folder.pop_back();
            auto target = safe_join(root, folder);
            if (!target) continue;
            // A folder that a link would place outside is passed over like one named outside.
            auto made = platform::create_folders_beneath(base, target->lexically_relative(base));
            if (!made && made.error() == platform::LINK_ON_THE_WAY_TEXT) continue;
            KESTRAN_TRY_VOID(std::move(made));
            continue;
        }
        auto target = safe_join(root, name);
        if (!target) {
            side = ExtractFault::Archive;
            return fail(std::string(ZIP_TRAVERSAL_PREFIX) + name);
        }
        // Only the execute bits are taken over, so a game built on Unix can be started here;
        // no other attribute of the archive reaches the disk.
        const bool executable = (opened.entry(i).unix_mode & 0111) != 0;
        KESTRAN_TRY_VOID(copy_entry(*reader, base, target->lexically_relative(base), executable,
                                    name, side, piece));
    }
    return {};
}

}  // namespace kestran
