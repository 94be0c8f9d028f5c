// One command through the dispatcher, as the page sends it, for timing next to shell lines:
//   install_bench install FOLDER ARCHIVE_URL HASHES_URL   (install_game)
//   install_bench verify FOLDER HASHES_FILE               (verify_game_integrity)
// Prints the reply, and for an installation the seconds spent in each phase.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/app_handle.h"
#include "common/json.h"
#include "common/runtime.h"
#include "install/hashes.h"
#include "lib/app_state.h"
#include "lib/dispatch.h"

namespace {

using Clock = std::chrono::steady_clock;

// Serialises every event as the shell's event hub does, and notes when each phase began.
class PhaseClock : public kestran::EventSink, public kestran::WindowControl {
  public:
    // Safe to call from several threads at once: the payload is turned into text before the lock
    // is taken, so only the bookkeeping is serialised. The time of a phase is read while the lock
    // is held, which keeps phases_ in time order, and print relies on that when it subtracts
    // neighbours.
    void emit(std::string_view event, const kestran::Json& payload) override {
        std::string text = kestran::json_to_string(payload);
        std::lock_guard lock(mutex_);
        ++events_;
        bytes_ += text.size();
        // Only this event carries a phase name, and its payload has to be a JSON string; every
        // other event is just counted.
        if (event == "install-phase")
            phases_.emplace_back(payload.get<std::string>(), Clock::now());
    }
    void hide(std::string_view) override {}
    void show(std::string_view) override {}
    void set_focus(std::string_view) override {}
    void restore(std::string_view) override {}

    // Derives durations from start marks alone: a phase lasts until the next one begins, and the
    // last until end. With start at 0 s, phases begun at 0.5 s and 2.0 s and end at 5.0 s, it
    // prints 1.5 s and 3.0 s and a total of 5.0 s; the first 0.5 s belongs to no phase. Without
    // phases only the event count and the total are printed.
    void print(Clock::time_point start, Clock::time_point end) const {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < phases_.size(); ++i) {
            const auto until = i + 1 < phases_.size() ? phases_[i + 1].second : end;
            std::printf("phase %-12s %.3f s\n", phases_[i].first.c_str(),
                        std::chrono::duration<double>(until - phases_[i].second).count());
        }
        std::printf("events %zu\ntotal %.3f s\n", events_,
                    std::chrono::duration<double>(end - start).count());
    }

  private:
    // Guards the three fields below; mutable so that the const print can lock it too.
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, Clock::time_point>> phases_;
    std::size_t events_ = 0;
    std::size_t bytes_ = 0;
};

// Makes the callback-style dispatcher synchronous: the responder fulfils a promise and the caller
// blocks on its future. app and state are handed over as pointers, so both must outlive the
// command.
kestran::Reply dispatch(kestran::AppHandle& app, kestran::AppState& state, std::string name,
                        kestran::Json args) {
    std::promise<kestran::Reply> promise;
    auto future = promise.get_future();
    kestran::Invoke invoke;
    invoke.name = std::move(name);
    invoke.payload = std::move(args);
    invoke.app = &app;
    invoke.state = &state;
    // Captures the local promise by reference, which works because this function stays in
    // future.get() until the reply is set. A promise takes one value, so a second reply would
    // throw.
    invoke.responder = [&promise](kestran::Reply reply) { promise.set_value(std::move(reply)); };
    // With no handler nobody would ever answer, so this returns at once instead of waiting on the
    // future for good.
    if (!kestran::dispatch_command(std::move(invoke))) return kestran::fail("unknown command");
    return future.get();
}

}  // namespace

// Exit status: 0 when the reply says ok, 1 when the command fails or reports files that are not
// ok, 2 for wrong arguments or an unreadable hash list.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const bool install = args.size() == 4 && args[0] == "install";
    const bool verify = args.size() == 3 && args[0] == "verify";
    if (!install && !verify) {
        std::fprintf(stderr,
                     "usage: install_bench install FOLDER ARCHIVE_URL HASHES_URL\n"
                     "       install_bench verify FOLDER HASHES_FILE\n");
        return 2;
    }
    // Declared before the runtime and the state, so it is destroyed after them and the references
    // in app stay valid while they shut down.
    PhaseClock clock;
    kestran::Runtime runtime;
    kestran::AppState state;
    kestran::AppHandle app{clock, clock, runtime};

    const auto start = Clock::now();
    // Placeholder until one of the two branches assigns the real reply.
    kestran::Reply reply = kestran::fail("not run");
    if (install) {
        kestran::Json request = {{"installPath", args[1]},
                                 {"version", "1.0.0"},
                                 {"buildNumber", 1},
                                 {"archiveUrl", args[2]},
                                 {"manifestHashesUrl", args[3]}};
        // The installation takes its fields nested under "request", while the verification below
        // takes them at the top level.
        reply = dispatch(app, state, "install_game", {{"request", request}});
    } else {
        // The clock is already running, so reading and parsing the hash list count towards the
        // total of a verification.
        std::ifstream in(args[2], std::ios::binary);
        const std::string body((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        auto hashes = kestran::parse_file_hashes(body);
        if (!hashes) {
            std::fprintf(stderr, "cannot read %s\n", args[2].c_str());
            return 2;
        }
        kestran::Json list = kestran::Json::object();
        for (const auto& [path, digest] : *hashes) list[path] = digest;
        reply = dispatch(app, state, "verify_game_integrity",
                         {{"installPath", args[1]}, {"manifestHashes", list}});
    }
    // Taken before wait_idle, so the time spent waiting there is not part of the measured total.
    const auto end = Clock::now();
    runtime.wait_idle();
    if (!reply) {
        std::fprintf(stderr, "%s\n", reply.error().c_str());
        return 1;
    }
    // Both commands are read through the same three reply fields: ok, checked and failedFiles.
    const kestran::Json& value = *reply;
    std::printf("ok %s checked %llu failed %zu\n", value.at("ok").get<bool>() ? "true" : "false",
                static_cast<unsigned long long>(value.at("checked").get<std::uint64_t>()),
                value.at("failedFiles").size());
    clock.print(start, end);
    return value.at("ok").get<bool>() ? 0 : 1;
}
