#include "install/install_game.h"

#include <system_error>

#include "common/paths.h"
#include "download/download.h"
#include "game/game_paths.h"
#include "install/extract.h"
#include "install/hashes.h"
#include "platform/default_install_dir.h"
#include "platform/file.h"
#include "platform/file_lock.h"
#include "platform/firewall.h"
#include "platform/io_error.h"

namespace kestran {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPartialSuffix = ".partial";
constexpr std::string_view kLockName = "install.lock";

Result<void> create_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(io_error_text(ec));
    return {};
}

// Downloads under a temporary name and renames into place once the body is complete, so that
// no cut download ever stands under the archive's name to be reused later.
Result<void> fetch_archive(const DownloadProgressSink& on_progress, const std::string& url,
                           const fs::path& archive) {
    fs::path partial = archive;
    partial += paths::path_from_utf8(kPartialSuffix);
    auto downloaded = download_to_file(on_progress, url, partial);
    std::error_code ec;
    if (!downloaded) {
        fs::remove(partial, ec);
        return downloaded;
    }
    fs::rename(partial, archive, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(partial, ignored);
        return fail(io_error_text(ec));
    }
    return {};
}

// A version file that is not a folder; what stands there after unpacking came from the archive.
Result<void> remove_version_file(const fs::path& install_dir) {
    const fs::path path = install_dir / paths::path_from_utf8(VERSION_FILE_NAME);
    std::error_code ec;
    const auto st = fs::symlink_status(path, ec);
    if (ec || !fs::exists(st) || fs::is_directory(st)) return {};
    if (!fs::remove(path, ec) && ec) return fail(io_error_text(ec));
    return {};
}

// After a failure past the start of unpacking: the marker stays, and no version file may name
// a build that was not verified. The archive goes too when it is to blame, so that the next
// installation downloads it again instead of failing on the same bytes.
Unexpected<std::string> abandon(std::string error, const fs::path& install_dir,
                                const fs::path* bad_archive) {
    (void)remove_version_file(install_dir);
    if (bad_archive != nullptr) {
        std::error_code ignored;
        fs::remove(*bad_archive, ignored);
    }
    return fail(std::move(error));
}

}  // namespace

std::string cache_archive_name(std::string_view version, std::uint32_t build_number) {
    std::string name = "kestran-";
    for (char c : version) name += (c == '/' || c == '\\') ? '_' : c;
    name += '-';
    name += std::to_string(build_number);
    name += ".zip";
    return name;
}

void emit_install_phase(AppHandle& app, std::string_view phase) {
    app.events.emit(INSTALL_PHASE_EVENT, Json(std::string(phase)));
}

std::string default_game_install_path() {
    return default_install_dir_text();
}

Result<IntegrityResult> install_game(const InstallEvents& events,
                                     const InstallGameRequest& request) {
    const fs::path install_dir = paths::path_from_utf8(request.install_path);
    KESTRAN_TRY_VOID(create_folder(install_dir));
    const fs::path cache_dir = install_dir / paths::path_from_utf8(INSTALL_CACHE_DIR);
    KESTRAN_TRY_VOID(create_folder(cache_dir));
    // Installations into one folder take turns, in this process and across processes; the
    // second then finds the first one's archive in the cache.
    KESTRAN_TRY_ASSIGN(const auto turn,
                       platform::FileLock::acquire(cache_dir / paths::path_from_utf8(kLockName)));
    const fs::path archive = cache_dir / paths::path_from_utf8(cache_archive_name(
                                             request.version, request.build_number));

    events.phase("downloading");
    std::error_code ec;
    if (fs::is_regular_file(fs::status(archive, ec))) {
        std::error_code size_ec;
        std::uint64_t size = fs::file_size(archive, size_ec);
        if (size_ec) size = 0;
        events.progress(DownloadProgress{size, size, 0, 0});
    } else {
        KESTRAN_TRY_VOID(fetch_archive(events.progress, request.archive_url, archive));
    }

    events.phase("extracting");
    // From here until the version file is written the folder holds no finished build: the
    // marker says so to the status, even after a crash, and the old version file goes.
    KESTRAN_TRY_VOID(platform::replace_file(installing_marker_path(install_dir), ""));
    KESTRAN_TRY_VOID(remove_version_file(install_dir));
    ExtractFault fault = ExtractFault::Destination;
    if (auto extracted = extract_archive(archive, install_dir, &fault); !extracted) {
        return abandon(std::move(extracted).error(), install_dir,
                       fault == ExtractFault::Archive ? &archive : nullptr);
    }

    events.phase("verifying");
    auto hashes = fetch_manifest_hashes(request.manifest_hashes_url);
    if (!hashes) return abandon(std::move(hashes).error(), install_dir, nullptr);
    auto result = verify_files(install_dir, *hashes);
    if (!result) return abandon(std::move(result).error(), install_dir, nullptr);
    if (!result->failed_files.empty()) {
        // Files just unpacked that differ from the build's list: the archive is not that build.
        return abandon(std::string(INTEGRITY_FAILED_PREFIX) +
                           std::to_string(result->failed_files.size()) + " files)",
                       install_dir, &archive);
    }

    KESTRAN_TRY_VOID(write_version_file(install_dir, request.version, request.build_number));
    if (!fs::remove(installing_marker_path(install_dir), ec) && ec) return fail(io_error_text(ec));
    ensure_firewall_rules(game_file_path(install_dir, DEFAULT_EXECUTABLE_REL_PATH));
    events.phase("done");
    return std::move(*result);
}

}  // namespace kestran
