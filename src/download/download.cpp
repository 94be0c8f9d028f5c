/*
 * Streams a GET response into a file on the calling thread and reports progress after each written
 * chunk. The head callback turns down a failed status before it calls create, so such a response
 * leaves an existing target untouched; the chunk callback then writes, counts and reports. Both
 * share the file, the counters and the failure text through captured locals, which works because
 * get_stream is done with them when it returns.
 */
#include "download/download.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "common/http.h"
#include "common/runtime.h"
#include "platform/file.h"

namespace kestran {

namespace {

constexpr auto kTotalTimeout = std::chrono::seconds(3600);
constexpr auto kPauseRecheck = std::chrono::milliseconds(200);
// Fewer, larger receives: a large transfer spends most of its time in system calls.
constexpr long kReceiveBuffer = 512 * 1024;
constexpr const char* kBodyErrorText = "error decoding response body";

std::uint64_t saturating_u64(double value) {
    // NaN and negatives fail the first test.
    if (!(value > 0.0)) return 0;
    // The limit is 2^64; converting a double that large to 64 bits would be undefined, so it is
    // clamped.
    if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

}  // namespace

Json DownloadProgress::to_json() const {
    // Built once per received chunk: members go straight in, in order, without lookups.
    Json out = Json::object();
    auto& members = *out.get_ptr<Json::object_t*>();
    members.reserve(4);
    members.emplace_back("downloaded_bytes", downloaded_bytes);
    members.emplace_back("total_bytes", total_bytes);
    members.emplace_back("speed_bps", speed_bps);
    members.emplace_back("eta_seconds", eta_seconds);
    return out;
}

DownloadProgress download_progress_at(std::uint64_t downloaded, std::uint64_t total,
                                      std::chrono::nanoseconds elapsed) {
    // A negative elapsed time counts as zero.
    const auto ns = std::max<std::int64_t>(elapsed.count(), 0);
    const double seconds =
        static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9;
    // The floor of one millisecond avoids a division by zero on an early first chunk: 500 bytes at
    // 0 seconds count as about 500,000 per second.
    const double rate = static_cast<double>(downloaded) / std::max(seconds, 0.001);
    DownloadProgress p;
    p.downloaded_bytes = downloaded;
    p.total_bytes = total;
    p.speed_bps = saturating_u64(rate);
    // Whole seconds, rounded down: 1000 of 4000 bytes after 2 seconds make 500 per second, so 6
    // remain. Testing total > downloaded also keeps the unsigned subtraction from wrapping when
    // the total is unknown (0) or the body outgrows it.
    p.eta_seconds = p.speed_bps > 0 && total > downloaded ? (total - downloaded) / p.speed_bps : 0;
    return p;
}

Result<void> emit_download_progress(AppHandle& app, const DownloadProgress& progress) {
    app.events.emit(DOWNLOAD_PROGRESS_EVENT, progress.to_json());
    return {};
}

Result<void> download_to_file(const DownloadProgressSink& on_progress, std::string_view url,
                              const std::filesystem::path& target) {
    return download_to_file(on_progress, url,
                            [&] { return platform::File::create_truncate(target); });
}

Result<void> download_to_file(const DownloadProgressSink& on_progress, std::string_view url,
                              const std::function<Result<platform::File>()>& create) {
    // Clears a pause left over from an earlier download, which would otherwise hold this one at
    // its first chunk. The switch is process-wide, so any other paused download resumes as well.
    DOWNLOAD_PAUSED.exchange(false);

    auto client =
        http::Client::create({.total_timeout = kTotalTimeout, .receive_buffer = kReceiveBuffer});
    if (!client) return fail(client.error().text());

    std::optional<platform::File> file;
    std::optional<std::string> failure;
    std::uint64_t total = 0;
    std::uint64_t downloaded = 0;
    std::chrono::steady_clock::time_point start;

    auto on_head = [&](const http::ResponseHead& head) {
        if (!head.success()) {
            failure = "download HTTP " + http::status_text(head.status);
            return false;
        }
        total = head.content_length.value_or(0);
        auto created = create();
        if (!created) {
            failure = std::move(created).error();
            return false;
        }
        file.emplace(std::move(*created));
        // The clock starts here, so the wait for the response head does not lower the reported
        // speed.
        start = std::chrono::steady_clock::now();
        return true;
    };

    auto on_chunk = [&](std::string_view chunk) {
        // The chunk stays in hand and the connection unread until the switch is cleared.
        while (DOWNLOAD_PAUSED.load()) Runtime::sleep(kPauseRecheck);
        // The write comes after the pause loop and before the count, so a held chunk is neither in
        // the file nor in the reported bytes.
        if (auto written = file->write_all(chunk); !written) {
            failure = std::move(written).error();
            return http::ChunkAction::Abort;
        }
        downloaded += chunk.size();
        on_progress(
            download_progress_at(downloaded, total, std::chrono::steady_clock::now() - start));
        return http::ChunkAction::Continue;
    };

    auto outcome = client->get_stream(url, {}, on_head, on_chunk);
    // A callback that stopped the transfer left its own reason here; it is tested first so that it
    // wins over whatever get_stream reports for the abort.
    if (failure) return fail(std::move(*failure));
    if (!outcome) {
        // Once the file exists, every transport failure is a failure to read the body; like a
        // chunk, it is held while paused.
        if (file) {
            while (DOWNLOAD_PAUSED.load()) Runtime::sleep(kPauseRecheck);
            return fail(kBodyErrorText);
        }
        // No file yet means the request failed before a body was accepted, so the transport's own
        // text is passed on.
        return fail(outcome.error().text());
    }
    return {};
}

}  // namespace kestran
