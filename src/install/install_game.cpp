#include "install/install_game.h"

#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "common/io_error.h"
#include "common/paths.h"
#include "download/download.h"
#include "game/game_paths.h"
#include "install/extract.h"
#include "install/hashes.h"
#include "platform/default_install_dir.h"
#include "platform/firewall.h"

namespace kestran {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPartialSuffix = ".partial";

// Installations into one folder take turns, so that two of them never write the same archive
// and the same files at once; the second then finds the first one's archive in the cache.
std::unique_lock<std::mutex> lock_install_folder(const fs::path& folder) {
    static std::mutex table_mutex;
    static std::map<std::string, std::shared_ptr<std::mutex>> table;
    std::error_code ec;
    fs::path absolute = fs::absolute(folder, ec);
    if (ec) absolute = folder;
    const std::string key = paths::path_to_utf8(normalize_path(absolute));
    std::shared_ptr<std::mutex> folder_mutex;
    {
        std::lock_guard<std::mutex> guard(table_mutex);
        auto& slot = table[key];
        if (!slot) slot = std::make_shared<std::mutex>();
        folder_mutex = slot;
    }
    // The table keeps every mutex it made, so the reference stays valid after this returns.
    return std::unique_lock<std::mutex>(*folder_mutex);
}

Result<void> create_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(io_error_text(ec));
    return {};
}

// Downloads under a temporary name and renames into place once the body is complete, so that
// no cut download ever stands under the archive's name to be reused later.
Result<void> fetch_archive(AppHandle& app, const std::string& url, const fs::path& archive) {
    fs::path partial = archive;
    partial += paths::path_from_utf8(kPartialSuffix);
    auto downloaded = download_to_file(app, url, partial);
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

Result<IntegrityResult> install_game(AppHandle& app, const InstallGameRequest& request) {
    const fs::path install_dir = paths::path_from_utf8(request.install_path);
    auto turn = lock_install_folder(install_dir);

    KESTRAN_TRY_VOID(create_folder(install_dir));
    const fs::path cache_dir = install_dir / paths::path_from_utf8(INSTALL_CACHE_DIR);
    KESTRAN_TRY_VOID(create_folder(cache_dir));
    const fs::path archive = cache_dir / paths::path_from_utf8(cache_archive_name(
                                             request.version, request.build_number));

    emit_install_phase(app, "downloading");
    std::error_code ec;
    if (fs::is_regular_file(fs::status(archive, ec))) {
        std::error_code size_ec;
        std::uint64_t size = fs::file_size(archive, size_ec);
        if (size_ec) size = 0;
        (void)emit_download_progress(app, DownloadProgress{size, size, 0, 0});
    } else {
        KESTRAN_TRY_VOID(fetch_archive(app, request.archive_url, archive));
    }

    emit_install_phase(app, "extracting");
    KESTRAN_TRY_VOID(extract_archive(archive, install_dir));

    emit_install_phase(app, "verifying");
    const FileHashes hashes = KESTRAN_TRY(fetch_manifest_hashes(request.manifest_hashes_url));
    IntegrityResult result = KESTRAN_TRY(verify_files(install_dir, hashes));
    if (!result.failed_files.empty()) {
        return fail(std::string(INTEGRITY_FAILED_PREFIX) +
                    std::to_string(result.failed_files.size()) + " files)");
    }

    KESTRAN_TRY_VOID(write_version_file(install_dir, request.version, request.build_number));
    ensure_firewall_rules(game_file_path(install_dir, DEFAULT_EXECUTABLE_REL_PATH));
    emit_install_phase(app, "done");
    return result;
}

}  // namespace kestran
