#pragma once
// Installing one published build: cache folder and archive, extraction, hash-list check,
// version file, firewall rules, with `install-phase` events on the way.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/app_handle.h"
#include "common/json.h"
#include "common/result.h"
#include "common/runtime.h"
#include "download/download.h"
#include "game/game_paths.h"
#include "game/verify.h"
#include "game/version_file.h"

namespace kestran {

inline constexpr std::string_view INSTALL_PHASE_EVENT = "install-phase";
inline constexpr std::string_view INTEGRITY_FAILED_PREFIX = "integrity check failed (";

struct InstallGameRequest {
    std::string install_path;
    std::string version;
    std::uint32_t build_number = 0;
    std::string archive_url;
    std::string manifest_hashes_url;
};

// "kestran-" + version with "/" and "\" as "_" + "-" + build + ".zip". On Windows the
// characters its names cannot hold (controls and < > : " | ? *) are "_" too: ":" would name a
// stream of another file.
std::string cache_archive_name(std::string_view version, std::uint32_t build_number);

void emit_install_phase(AppHandle& app, std::string_view phase);

// What an installation tells as it goes, on its worker.
struct InstallEvents {
    DownloadProgressSink progress;
    std::function<void(std::string_view phase)> phase;
};

std::string default_game_install_path();

using InstallDone = std::function<void(Result<IntegrityResult>)>;

// Runs the whole installation and hands its outcome to `done`, once. Installations into the
// same folder run one after the other: one that finds the folder taken waits on the runtime's
// blocking pool, holding no worker, and goes on on a worker once its turn has come. Until then
// it has sent "downloading" only. `done` is called on the thread that ends the installation.
void install_game(const InstallEvents& events, const InstallGameRequest& request, Runtime& runtime,
                  InstallDone done);

}  // namespace kestran
