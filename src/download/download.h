#pragma once
// Streams one HTTP resource into one file, with a progress event per received chunk and the
// process-wide pause switch.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "common/app_handle.h"
#include "common/download_pause.h"
#include "common/json.h"
#include "common/result.h"
#include "platform/file.h"

namespace kestran {

inline constexpr std::string_view DOWNLOAD_PROGRESS_EVENT = "download-progress";

struct DownloadProgress {
    std::uint64_t downloaded_bytes = 0;
    std::uint64_t total_bytes = 0;  // 0: the response declared no length
    std::uint64_t speed_bps = 0;    // average since the file was created, pauses included
    std::uint64_t eta_seconds = 0;  // 0: cannot be estimated

    Json to_json() const;
    bool operator==(const DownloadProgress&) const = default;
};

// Progress after `downloaded` of `total` bytes, `elapsed` after the file was created.
DownloadProgress download_progress_at(std::uint64_t downloaded, std::uint64_t total,
                                      std::chrono::nanoseconds elapsed);

// Sends `download-progress`; callers ignore the outcome.
Result<void> emit_download_progress(AppHandle& app, const DownloadProgress& progress);

// Told of every written chunk, on the downloading worker.
using DownloadProgressSink = std::function<void(const DownloadProgress&)>;

// GET `url` into `target` (created or truncated once a 2xx head has arrived; its folder must
// exist). Blocks the calling worker; while DOWNLOAD_PAUSED is set the received chunk is held.
Result<void> download_to_file(const DownloadProgressSink& on_progress, std::string_view url,
                              const std::filesystem::path& target);
// The same into the file that `create` gives, called once a 2xx head has arrived.
Result<void> download_to_file(const DownloadProgressSink& on_progress, std::string_view url,
                              const std::function<Result<platform::File>()>& create);

}  // namespace kestran
