#include "install/install_game.h"

#include <system_error>

#include "common/paths.h"
#include "download/download.h"
#include "game/game_paths.h"
#include "install/extract.h"
#include "install/hashes.h"
#include "install/windows_names.h"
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

// A failure in the cache folder, named as the install folder holds it: a link there is refused
// as a link on an entry's way is.
std::string cache_error(std::string text, std::string_view name = {}) {
    std::string where(INSTALL_CACHE_DIR);
    if (!name.empty()) where += "/" + std::string(name);
    if (text == platform::LINK_ON_THE_WAY_TEXT) return std::string(ZIP_TRAVERSAL_PREFIX) + where;
    if (text == platform::NOT_A_FILE_TEXT) return text + ": " + where;
    return text;
}

// The folders of one installation, opened once: everything in the cache is reached from its
// handle, following no link.
struct Installation {
    InstallEvents events;
    InstallGameRequest request;
    fs::path install_dir;
    platform::Folder cache;
    std::string archive_name;
};

Result<Installation> prepare(const InstallEvents& events, const InstallGameRequest& request) {
    const fs::path install_dir = paths::path_from_utf8(request.install_path);
    KESTRAN_TRY_VOID(create_folder(install_dir));
    KESTRAN_TRY_ASSIGN(const platform::Folder root, platform::Folder::open(install_dir));
    auto cache = root.open_folder(paths::path_from_utf8(INSTALL_CACHE_DIR), true);
    if (!cache) return fail(cache_error(std::move(cache).error()));
    return Installation{events, request, install_dir, std::move(*cache),
                        cache_archive_name(request.version, request.build_number)};
}

// Downloads under a temporary name and renames into place once the body is complete, so that
// no cut download ever stands under the archive's name to be reused later.
Result<void> fetch_archive(const Installation& in) {
    std::string partial = in.archive_name + std::string(kPartialSuffix);
    const fs::path partial_name = paths::path_from_utf8(partial);
    auto downloaded = download_to_file(in.events.progress, in.request.archive_url, [&] {
        auto created = in.cache.create_file(partial_name);
        if (!created) return Result<platform::File>(fail(cache_error(created.error(), partial)));
        return created;
    });
    if (!downloaded) {
        (void)in.cache.remove(partial_name);
        return downloaded;
    }
    if (auto renamed = in.cache.rename(partial_name, paths::path_from_utf8(in.archive_name));
        !renamed) {
        (void)in.cache.remove(partial_name);
        return renamed;
    }
    return {};
}

// The cached archive, open, when a regular file stands under its name.
Result<std::optional<platform::File>> cached_archive(const Installation& in) {
    auto cached = in.cache.open_regular(paths::path_from_utf8(in.archive_name));
    if (!cached) return fail(cache_error(std::move(cached).error(), in.archive_name));
    return cached;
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
Unexpected<std::string> abandon(std::string error, const Installation& in, bool bad_archive) {
    (void)remove_version_file(in.install_dir);
    if (bad_archive) (void)in.cache.remove(paths::path_from_utf8(in.archive_name));
    return fail(std::move(error));
}

// Everything after the folder's lock has been taken.
Result<IntegrityResult> install_locked(const Installation& in) {
    KESTRAN_TRY_ASSIGN(auto cached, cached_archive(in));
    if (cached) {
        auto size = cached->size();
        const std::uint64_t bytes = size ? *size : 0;
        in.events.progress(DownloadProgress{bytes, bytes, 0, 0});
    } else {
        KESTRAN_TRY_VOID(fetch_archive(in));
        KESTRAN_TRY_SET(cached, cached_archive(in));
        if (!cached) return fail(cache_error(platform::NOT_A_FILE_TEXT, in.archive_name));
    }

    in.events.phase("extracting");
    // From here until the version file is written the folder holds no finished build: the
    // marker says so to the status, even after a crash, and the old version file goes.
    const fs::path marker = paths::path_from_utf8(INSTALLING_MARKER_NAME);
    if (auto marked = in.cache.replace_file(marker, ""); !marked)
        return fail(cache_error(std::move(marked).error(), INSTALLING_MARKER_NAME));
    KESTRAN_TRY_VOID(remove_version_file(in.install_dir));
    ExtractFault fault = ExtractFault::Destination;
    if (auto extracted = extract_archive(std::move(*cached), in.install_dir, &fault); !extracted) {
        return abandon(std::move(extracted).error(), in, fault == ExtractFault::Archive);
    }

    in.events.phase("verifying");
    auto hashes = fetch_manifest_hashes(in.request.manifest_hashes_url);
    if (!hashes) return abandon(std::move(hashes).error(), in, false);
    if constexpr (std::filesystem::path::preferred_separator == '\\') {
        if (auto named = check_windows_hash_names(*hashes); !named)
            return abandon(std::move(named).error(), in, false);
    }
    auto result = verify_files(in.install_dir, *hashes);
    if (!result) return abandon(std::move(result).error(), in, false);
    if (!result->failed_files.empty()) {
        // Files just unpacked that differ from the build's list: the archive is not that build.
        return abandon(std::string(INTEGRITY_FAILED_PREFIX) +
                           std::to_string(result->failed_files.size()) + " files)",
                       in, true);
    }

    KESTRAN_TRY_VOID(
        write_version_file(in.install_dir, in.request.version, in.request.build_number));
    KESTRAN_TRY_VOID(in.cache.remove(marker));
    ensure_firewall_rules(game_file_path(in.install_dir, DEFAULT_EXECUTABLE_REL_PATH));
    in.events.phase("done");
    return std::move(*result);
}

}  // namespace

std::string cache_archive_name(std::string_view version, std::uint32_t build_number) {
    std::string name = "kestran-";
    for (char c : version) {
#ifdef _WIN32
        const bool kept = static_cast<unsigned char>(c) >= 0x20 &&
                          std::string_view("/\\<>:\"|?*").find(c) == std::string_view::npos;
#else
        const bool kept = c != '/' && c != '\\';
#endif
        name += kept ? c : '_';
    }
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

void install_game(const InstallEvents& events, const InstallGameRequest& request, Runtime& runtime,
                  InstallDone done) {
    auto prepared = prepare(events, request);
    if (!prepared) return done(fail(std::move(prepared).error()));
    auto in = std::make_shared<const Installation>(std::move(*prepared));
    in->events.phase("downloading");

    // Installations into one folder take turns, in this process and across processes; the
    // second then finds the first one's archive in the cache.
    const fs::path lock_name = paths::path_from_utf8(kLockName);
    auto turn = platform::FileLock::try_acquire(in->cache, lock_name);
    if (!turn) return done(fail(cache_error(std::move(turn).error(), kLockName)));
    if (*turn) {
        const platform::FileLock held = std::move(**turn);
        return done(install_locked(*in));
    }
    // The turn may be long in coming: the other installation may be downloading.
    runtime.spawn_blocking([in, lock_name, &runtime, done = std::move(done)] {
        auto waited = platform::FileLock::acquire(in->cache, lock_name);
        if (!waited) return done(fail(cache_error(std::move(waited).error(), kLockName)));
        auto held = std::make_shared<const platform::FileLock>(std::move(*waited));
        runtime.spawn([in, held, done] { done(install_locked(*in)); });
    });
}

}  // namespace kestran
