// Delivery hot paths on data that bench/delivery prepares: digesting a game tree, walking a
// large tree, and downloading a large file with every progress event delivered.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/app_handle.h"
#include "common/json.h"
#include "common/runtime.h"
#include "download/download.h"
#include "game/status.h"
#include "game/verify.h"
#include "install/hashes.h"

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Does per event what the shell's event hub does: each event becomes its JSON item under a
// lock, and a separate thread sends everything queued once per 16 ms frame as one JSON string.
class FrameBatchingSink : public kestran::EventSink, public kestran::WindowControl {
  public:
    FrameBatchingSink() : flusher_([this] { run(); }) {}
    ~FrameBatchingSink() override {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        flusher_.join();
    }
    void emit(std::string_view event, const kestran::Json& payload) override {
        kestran::Json item = kestran::Json::object();
        item["event"] = std::string(event);
        item["payload"] = payload;
        std::string text = kestran::json_to_string(item);
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(text));
    }
    void hide(std::string_view) override {}
    void show(std::string_view) override {}
    void set_focus(std::string_view) override {}
    void restore(std::string_view) override {}

    // Waits for the last frame and gives the number of events delivered so far.
    std::uint64_t drain() {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        std::lock_guard lock(mutex_);
        return delivered_;
    }

  private:
    void run() {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            wake_.wait_for(lock, std::chrono::milliseconds(16));
            std::vector<std::string> items;
            items.swap(queue_);
            lock.unlock();
            if (!items.empty()) {
                std::string batch = "[";
                for (const auto& text : items) {
                    if (batch.size() > 1) batch += ',';
                    batch += text;
                }
                batch += ']';
                // The page receives the batch as one string literal inside a script.
                std::string script =
                    "deliver(" + kestran::json_to_string(kestran::Json(batch)) + ")";
                benchmark::DoNotOptimize(script);
            }
            lock.lock();
            delivered_ += items.size();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::string> queue_;
    std::uint64_t delivered_ = 0;
    bool stop_ = false;
    std::thread flusher_;
};

void BM_VerifyFiles(benchmark::State& state) {
    const std::string tree = env("KESTRAN_BENCH_TREE");
    std::ifstream list(env("KESTRAN_BENCH_HASHES"));
    std::string body((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
    auto hashes = kestran::parse_file_hashes(body);
    if (tree.empty() || !hashes)
        return state.SkipWithError("KESTRAN_BENCH_TREE / KESTRAN_BENCH_HASHES not set");
    const auto bytes = kestran::dir_size(tree);
    for (auto _ : state) {
        auto result = kestran::verify_files(tree, *hashes);
        if (!result || !result->ok) return state.SkipWithError("verification failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.value_or(0)));
    state.counters["files"] = static_cast<double>(hashes->size());
}
// One run per call: bench/delivery pairs each with the tool's.
BENCHMARK(BM_VerifyFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_DirSize(benchmark::State& state) {
    const std::string tree = env("KESTRAN_BENCH_WALK_TREE");
    if (tree.empty()) return state.SkipWithError("KESTRAN_BENCH_WALK_TREE not set");
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        auto size = kestran::dir_size(tree);
        if (!size) return state.SkipWithError(size.error().c_str());
        bytes = *size;
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DirSize)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_Download(benchmark::State& state) {
    const std::string url = env("KESTRAN_BENCH_URL");
    const std::string target = env("KESTRAN_BENCH_TARGET");
    if (url.empty() || target.empty())
        return state.SkipWithError("KESTRAN_BENCH_URL / KESTRAN_BENCH_TARGET not set");
    kestran::Runtime runtime;
    // Every run starts from a clean page cache state, as the script does for curl.
    std::filesystem::remove(target);
    ::sync();
    std::uint64_t events = 0;
    std::uint64_t delivered = 0;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        FrameBatchingSink sink;
        // Counts the events the download hands over, next to the ones the frames carried.
        struct Counting : kestran::EventSink {
            FrameBatchingSink& inner;
            std::uint64_t count = 0;
            explicit Counting(FrameBatchingSink& s) : inner(s) {}
            void emit(std::string_view event, const kestran::Json& payload) override {
                ++count;
                inner.emit(event, payload);
            }
        } counting(sink);
        kestran::AppHandle app{counting, sink, runtime};
        auto result = kestran::download_to_file(
            [&app](const kestran::DownloadProgress& p) {
                (void)kestran::emit_download_progress(app, p);
            },
            url, target);
        if (!result) return state.SkipWithError(result.error().c_str());
        state.PauseTiming();
        delivered += sink.drain();
        events += counting.count;
        bytes += static_cast<std::int64_t>(std::filesystem::file_size(target));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(bytes);
    state.counters["events"] =
        static_cast<double>(events) / static_cast<double>(state.iterations());
    state.counters["undelivered"] = static_cast<double>(events - delivered);
}
BENCHMARK(BM_Download)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
