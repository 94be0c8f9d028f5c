// Installations in processes of their own, as two launchers or a launcher that is killed would
// run them: each process dispatches the commands as the launcher does.

#ifdef _WIN32
// The local test server needs winsock2.h before windows.h.
#include <winsock2.h>
#else
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"
#include "common/runtime.h"
#include "harness/harness.h"
#include "platform/executable_path.h"
#include "platform/path_text.h"
#include "platform/sha256.h"
#include "support/local_server.h"
#include "support/piped_process.h"
#include "zip_writer.h"

namespace kestran {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kPatience = 60s;

using platform::sha256_hex;

// Waits until `ready` holds, or fails the test after kPatience.
template <typename Ready>
bool eventually(Ready ready) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A request handler held until the test lets it answer.
class Gate {
  public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void pass() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// One command in a process of its own, its output read line by line.
class Runner {
  public:
    Runner(const std::string& command, const Json& args)
        : process_(program(), {command, json_to_string(args)}) {}

    std::uint64_t id() const { return process_.id(); }

    // The next line of output; nullopt at its end or after kPatience without one.
    std::optional<Json> next() {
        auto text = process_.next_line(kPatience);
        if (!text) return std::nullopt;
        Json line = Json::parse(*text);
        lines_.push_back(line);
        return line;
    }

    // Reads until the phase event `phase` has been written.
    bool reach_phase(std::string_view phase) {
        while (auto line = next()) {
            if (line->value("event", "") == "install-phase" && (*line)["payload"] == phase)
                return true;
        }
        return false;
    }

    // The reply line, once the process has ended by itself.
    Json reply() {
        Json last;
        while (auto line = next()) {
            if (!line->contains("event")) last = *line;
        }
        EXPECT_EQ(process_.wait(), 0);
        return last;
    }

    void kill_hard() { process_.kill(); }

    // Every line read so far.
    const std::vector<Json>& lines() const { return lines_; }

  private:
    static fs::path program() {
        return platform::current_executable_path()->parent_path() / KESTRAN_COMMAND_RUNNER_NAME;
    }

    test::PipedProcess process_;
    std::vector<Json> lines_;
};

#ifdef _WIN32
// The system shows no other process's wait for a lock: the runner has said it is on its way to
// the lock, and it takes the lock or waits for it straight after.
bool waits_for_a_lock(Runner& runner) {
    return runner.reach_phase("downloading");
}
#else
// Whether the runner waits for a file lock that another holds.
bool waits_for_a_lock(Runner& runner) {
    std::ifstream locks("/proc/locks");
    const std::string holder = " " + std::to_string(runner.id()) + " ";
    for (std::string line; std::getline(locks, line);) {
        if (line.find("->") != std::string::npos && line.find(holder) != std::string::npos)
            return true;
    }
    return false;
}
#endif

class InstallProcesses : public ::testing::Test {
  protected:
    InstallProcesses() {
        server.count_requests(requests);
        server.routes().Get("/game.zip", [this](const httplib::Request&, httplib::Response& res) {
            {
                std::lock_guard lock(mutex);
                ++archive_requests;
            }
            archive_gate.pass();
            res.set_content(archive, "application/zip");
        });
        server.routes().Get("/hashes.json",
                            [this](const httplib::Request&, httplib::Response& res) {
                                hashes_gate.pass();
                                res.set_content(hashes, "application/json");
                            });
        server.routes().Get("/health", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"ok":true})", "application/json");
        });
    }
    ~InstallProcesses() override {
        archive_gate.open();
        hashes_gate.open();
    }

    void set_files(const std::vector<std::pair<std::string, std::string>>& files) {
        std::vector<test::TestEntry> entries;
        hashes = "{";
        for (const auto& [name, data] : files) {
            test::TestEntry e;
            e.name = name;
            e.data = data;
            entries.push_back(e);
            if (hashes.size() > 1) hashes += ",";
            hashes += "\"" + name + "\":\"" + sha256_hex(data) + "\"";
        }
        hashes += "}";
        archive = test::build_zip(entries);
    }

    Json install_args() const {
        return Json{{"request",
                     {{"installPath", path_to_utf8_lossy(dest)},
                      {"version", "1.2.0"},
                      {"buildNumber", 57},
                      {"archiveUrl", server.base() + "/game.zip"},
                      {"manifestHashesUrl", server.base() + "/hashes.json"}}}};
    }

    Json status() {
        return Runner("check_game_status", Json{{"installPath", path_to_utf8_lossy(dest)}}).reply();
    }

    int archive_requests_seen() {
        std::lock_guard lock(mutex);
        return archive_requests;
    }

    Gate archive_gate;
    Gate hashes_gate;
    std::mutex mutex;
    int archive_requests = 0;
    std::atomic<int> requests{0};
    std::string archive;
    std::string hashes;
    test::ScratchDir scratch;
    fs::path dest = scratch / "Game Client";
    test::LocalServer server;
};

const std::string kExecutable = "Kestran/Binaries/Win64/Kestran.exe";

TEST_F(InstallProcesses, KilledWhileUnpackingThenStartedAgainOffersInstall) {
    set_files(
        {{kExecutable, "MZ game"}, {"Kestran/Content/data.pak", test::random_bytes(32 << 20, 5)}});
    archive_gate.open();
    {
        // The list is held back, so this installation never gets past its check.
        Runner first("install_game", install_args());
        ASSERT_TRUE(first.reach_phase("extracting"));
        ASSERT_TRUE(eventually([&] { return fs::exists(dest / kExecutable); }));
        first.kill_hard();
    }

    const Json after_restart = status();
    ASSERT_TRUE(after_restart.contains("ok")) << after_restart;
    EXPECT_EQ(after_restart["ok"]["executableFound"], false);
    EXPECT_EQ(after_restart["ok"]["localVersion"], nullptr);
    EXPECT_EQ(after_restart["ok"]["localBuild"], nullptr);
    // PLAY is not offered, and a launch asked for all the same finds no game to start.
    ASSERT_TRUE(fs::exists(dest / kExecutable));
    const Json launch = Runner("launch_game", Json{{"installPath", path_to_utf8_lossy(dest)},
                                                   {"exchangeCode", "c"},
                                                   {"stateNonce", "s"}})
                            .reply();
    EXPECT_EQ(
        launch,
        (Json{{"error", "executable not found: " +
                            path_to_utf8_lossy(dest / fs::path(kExecutable).make_preferred())}}));

    // The dead process's lock went with it: a new installation goes straight through.
    hashes_gate.open();
    const Json again = Runner("install_game", install_args()).reply();
    ASSERT_TRUE(again.contains("ok")) << again;
    const Json installed = status();
    EXPECT_EQ(installed["ok"]["executableFound"], true);
    EXPECT_EQ(installed["ok"]["localVersion"], "1.2.0");
}

TEST_F(InstallProcesses, TwoProcessesInstallingOneFolderBothSucceedWithOneDownload) {
    set_files({{kExecutable, "MZ game"}, {"Kestran/readme.txt", "hello"}});
    hashes_gate.open();
    Runner first("install_game", install_args());
    ASSERT_TRUE(eventually([&] { return archive_requests_seen() == 1; }));
    Runner second("install_game", install_args());
    ASSERT_TRUE(eventually([&] { return waits_for_a_lock(second); }));
    archive_gate.open();

    const Json first_reply = first.reply();
    const Json second_reply = second.reply();
    EXPECT_EQ(first_reply, Json::parse(R"({"ok":{"ok":true,"failedFiles":[],"checked":2}})"));
    EXPECT_EQ(second_reply, first_reply);
    EXPECT_EQ(archive_requests_seen(), 1);
    // The second found the first one's archive whole in the cache.
    std::vector<Json> progress;
    for (const auto& line : second.lines()) {
        if (line.value("event", "") == "download-progress") progress.push_back(line["payload"]);
    }
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0]["downloaded_bytes"], archive.size());
    EXPECT_EQ(status()["ok"]["localVersion"], "1.2.0");
}

#ifndef _WIN32
// FIFOs are POSIX files; Windows has its named pipes only in a namespace of their own.
TEST_F(InstallProcesses, SpecialFilesInTheFolderNeitherBlockNorAreWrittenThrough) {
    // Each case puts a FIFO where the installation reads or writes a file. Opening one would
    // wait for a writer or reader that never comes; each installation must answer.
    set_files({{kExecutable, "MZ game"}, {"Kestran/readme.txt", "hello"}});
    const std::string listed_hashes = hashes;
    archive_gate.open();
    hashes_gate.open();
    struct Case {
        const char* label;
        std::vector<std::string> fifos;  // relative to the install folder
        std::string error;               // empty: the installation succeeds
        bool listed_extra = false;       // the hash list names one more file, the first FIFO
    };
    const Case cases[] = {
        {"in place of files written",
         {"Kestran/readme.txt", "version.json.tmp", ".kestran-cache/installing.tmp",
          ".kestran-cache/kestran-1.2.0-57.zip.partial"},
         ""},
        {"in place of the cached archive", {".kestran-cache/kestran-1.2.0-57.zip"}, ""},
        {"in place of a listed file the archive lacks",
         {"Kestran/extra.pak"},
         "integrity check failed (1 files)",
         true},
        {"in place of the lock file",
         {".kestran-cache/install.lock"},
         "not a regular file: .kestran-cache/install.lock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        dest = scratch / c.label;
        for (const auto& name : c.fifos) {
            fs::create_directories((dest / name).parent_path());
            ASSERT_EQ(::mkfifo((dest / name).c_str(), 0666), 0);
        }
        hashes = listed_hashes;
        if (c.listed_extra) hashes.insert(1, "\"" + c.fifos[0] + "\":\"" + sha256_hex("") + "\",");
        const Json reply = Runner("install_game", install_args()).reply();
        if (c.error.empty()) {
            EXPECT_TRUE(reply.contains("ok")) << reply;
            EXPECT_EQ(status()["ok"]["localVersion"], "1.2.0");
            EXPECT_EQ(test::read_file(dest / "Kestran/readme.txt"), "hello");
        } else {
            EXPECT_EQ(reply, (Json{{"error", c.error}}));
        }
    }
}

#endif

TEST_F(InstallProcesses, InstallationsWaitingForTheirTurnHoldNoWorker) {
    set_files({{kExecutable, "MZ game"}, {"Kestran/readme.txt", "hello"}});
    archive_gate.open();
    // Another launcher holds the folder until the list is let through.
    Runner holder("install_game", install_args());
    ASSERT_TRUE(holder.reach_phase("verifying"));

    constexpr unsigned kWorkers = 2;
    test::Harness launcher(Runtime::Options{.workers = kWorkers});
    std::vector<test::CallResult> replies(kWorkers + 1);
    std::vector<std::thread> waiting;
    // However the test ends, the other launcher lets go and every waiting call has ended.
    struct Release {
        Gate& gate;
        std::vector<std::thread>& threads;
        ~Release() {
            gate.open();
            for (auto& thread : threads) {
                if (thread.joinable()) thread.join();
            }
        }
    } release{hashes_gate, waiting};
    for (auto& reply : replies) {
        waiting.emplace_back(
            [&] { reply = launcher.call("install_game", install_args(), kPatience * 2); });
    }
    // Each has said it is on its way, while the other launcher still holds the folder.
    EXPECT_TRUE(launcher.recorder().wait_for_event("install-phase", kWorkers + 1, kPatience));
    const auto health =
        launcher.call("fetch_directory_health", Json{{"baseUrl", server.base()}}, kPatience);
    ASSERT_TRUE(health.ok());
    EXPECT_EQ(health.value(), true);
    for (const auto& phase : launcher.recorder().events_named("install-phase"))
        EXPECT_EQ(phase.payload, "downloading");

    hashes_gate.open();
    EXPECT_TRUE(holder.reply().contains("ok"));
    for (auto& thread : waiting) thread.join();
    for (const auto& reply : replies) {
        ASSERT_TRUE(reply.ok()) << (reply.reply ? reply.error() : "no reply");
        EXPECT_EQ(reply.value()["ok"], true);
    }
    EXPECT_EQ(archive_requests_seen(), 1);
}

#ifdef _WIN32
// Names that Windows takes for a device, a stream or another name, through the launcher's own
// dispatch: the archive is refused before any entry of it is written, the hash list before any
// file is checked, and the check alone counts such names as failed files without opening them.
TEST_F(InstallProcesses, NamesWindowsCannotHoldAreRefusedBeforeAnythingIsWritten) {
    archive_gate.open();
    hashes_gate.open();
    const std::string entry_names[] = {"CON",       "Sub/aux.txt", "nul/inside.txt",  "com1.LOG",
                                       "LPT9",      "COM3.tar",    "game.exe:stream", "sub/C:x",
                                       "trailing.", "folder./x",   "blank ",          "dir /x.txt",
                                       "PRN/"};
    for (const std::string& name : entry_names) {
        SCOPED_TRACE(name);
        set_files({{"first.txt", "1"}, {name, "x"}, {"last.txt", "2"}});
        const Json reply = Runner("install_game", install_args()).reply();
        EXPECT_EQ(reply, (Json{{"error", "zip path traversal blocked: " + name}}));
        EXPECT_FALSE(fs::exists(dest / "first.txt"));
    }
    std::vector<std::string> left;
    for (const auto& item : fs::directory_iterator(dest))
        left.push_back(path_to_utf8_lossy(item.path().filename()));
    EXPECT_EQ(left, std::vector<std::string>{".kestran-cache"});

    set_files({{"Kestran/readme.txt", "hello"}});
    const std::string digest = sha256_hex("hello");
    const std::string listed = R"({"Kestran/readme.txt":")" + digest + R"(")";
    for (const std::string name : {"CON", "Kestran/readme.txt.", "Kestran/readme.txt:s",
                                   "Kestran/nul.pak", "Kestran /readme.txt"}) {
        SCOPED_TRACE(name);
        hashes = listed + R"(,")" + name + R"(":")" + digest + R"("})";
        const Json reply = Runner("install_game", install_args()).reply();
        EXPECT_EQ(reply, (Json{{"error", "zip path traversal blocked: " + name}}));
        EXPECT_FALSE(fs::exists(dest / "version.json"));
    }
    // Without the rule, the trailing dot would be dropped and readme.txt checked in its place.
    const Json verified =
        Runner("verify_game_integrity", Json{{"installPath", path_to_utf8_lossy(dest)},
                                             {"manifestHashes",
                                              {{"Kestran/readme.txt", digest},
                                               {"CON", digest},
                                               {"Kestran/readme.txt.", digest},
                                               {"Kestran/readme.txt:s", digest}}}})
            .reply();
    EXPECT_EQ(verified, Json::parse(R"({"ok":{"ok":false,"failedFiles":["CON",)"
                                    R"("Kestran/readme.txt.","Kestran/readme.txt:s"],)"
                                    R"("checked":4}})"));
}

TEST_F(InstallProcesses, EntriesThatDifferOnlyInCaseFailNamingBoth) {
    archive_gate.open();
    hashes_gate.open();
    set_files({{"first.txt", "1"}, {"Data/Readme.txt", "one"}, {"data/README.TXT", "two"}});
    const Json reply = Runner("install_game", install_args()).reply();
    EXPECT_EQ(reply, (Json{{"error",
                            "zip entries name the same file: Data/Readme.txt and "
                            "data/README.TXT"}}));
    EXPECT_FALSE(fs::exists(dest / "first.txt"));
    EXPECT_FALSE(fs::exists(dest / "Data"));
}

TEST_F(InstallProcesses, PathsPastMaxPathInstallAndVerify) {
    archive_gate.open();
    hashes_gate.open();
    std::string name;
    for (int i = 0; i < 4; ++i) name += std::string(60, 'f') + std::to_string(i) + "/";
    name += "data-file-with-a-long-name.bin";
    set_files({{name, "deep bytes"}, {kExecutable, "MZ game"}});
    const fs::path target = (dest / fs::path(name)).make_preferred();
    ASSERT_GT(target.native().size(), 300u);

    const Json installed = Runner("install_game", install_args()).reply();
    EXPECT_EQ(installed, Json::parse(R"({"ok":{"ok":true,"failedFiles":[],"checked":2}})"));
    {
        std::ifstream in(fs::path(L"\\\\?\\" + fs::absolute(target).native()), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "deep bytes");
    }
    const Json verified =
        Runner("verify_game_integrity", Json{{"installPath", path_to_utf8_lossy(dest)},
                                             {"manifestHashes", Json::parse(hashes)}})
            .reply();
    EXPECT_EQ(verified, Json::parse(R"({"ok":{"ok":true,"failedFiles":[],"checked":2}})"));
    // Over the same long paths again, from the cached archive.
    EXPECT_EQ(Runner("install_game", install_args()).reply(), installed);
}
#endif

}  // namespace
}  // namespace kestran
