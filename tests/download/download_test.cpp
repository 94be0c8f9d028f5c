/*
 * Runs the download commands through a harness against a local HTTP server and compares the reply,
 * the file on disk and the recorded progress events. The fixture gives each test a fresh folder, a
 * request counter and a helper that turns recorded events back into progress values; two plain
 * tests check the arithmetic and the JSON form without a server. A test adds its route first and
 * then starts the download, because the handler runs while the call is in progress. Handlers that
 * capture locals by reference need those locals to outlive the call. The pause flag is a global
 * shared by the tests in the process, so it is reset after each one.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <string>
#include <thread>

#include "download/download.h"
#include "harness/harness.h"
#include "platform/io_error.h"
#include "support/local_server.h"
#include "support/temp_folder.h"
#include "support/test_folder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace kestran {
namespace {

// Cycles through 23 byte values, so index 22 holds 'w' and index 23 is 'a' again for the default
// seed. Since 23 does not divide the usual power-of-two buffer sizes, a chunk that is lost,
// repeated or out of place changes the comparison.
std::string pattern(std::size_t size, char seed = 'a') {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(seed + i % 23);
    return out;
}

using test::read_file;

// The harness is declared last and so is destroyed first, while the server and the counter it may
// depend on through a running download still exist.
class DownloadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = test::fresh_test_folder("kestran-download");
        server_.count_requests(requests_);
    }
    void TearDown() override {
        fs::remove_all(dir_);
        // The flag outlives the fixture. A test that ends early while paused would otherwise hand
        // its pause on to the next one.
        DOWNLOAD_PAUSED.store(false);
    }

    // The path is appended to the server's base address, so it has to begin with a slash. Tests
    // that need another address or a time limit call the harness themselves.
    test::CallResult download(const std::string& path, const fs::path& target) {
        return harness_.call("start_download", {{"downloadUrl", (server_.base() + path)},
                                                {"targetPath", target.string()}});
    }
    // Takes a snapshot of the events recorded so far, in their recorded order. A missing key makes
    // at() throw, which fails the test. The values are listed in the field order of
    // DownloadProgress, so a reordered struct would mix them up here.
    std::vector<DownloadProgress> progress() {
        std::vector<DownloadProgress> out;
        for (const auto& e : harness_.recorder().events_named(DOWNLOAD_PROGRESS_EVENT)) {
            out.push_back({e.payload.at("downloaded_bytes").get<std::uint64_t>(),
                           e.payload.at("total_bytes").get<std::uint64_t>(),
                           e.payload.at("speed_bps").get<std::uint64_t>(),
                           e.payload.at("eta_seconds").get<std::uint64_t>()});
        }
        return out;
    }

    fs::path dir_;
    test::LocalServer server_;
    std::atomic<int> requests_{0};
    test::Harness harness_;
};

// Speed is the byte count divided by the elapsed time, which counts as at least 1 ms: 1000 bytes
// in 0 ns give 1000 / 0.001 = 1,000,000. The estimate is the remaining bytes divided by that
// speed, and it is 0 when the total is unknown, nothing remains or the speed is 0.
TEST(DownloadProgressTest, ArithmeticOfSpeedAndEstimate) {
    // The largest count tests both overflow and rounding. At the 1 ms floor the speed would be a
    // thousand times too big for the type, so it stops at the maximum. Over 1.5 s the exact
    // quotient ends in 4410, but the expected value ends in 3728: the nearest double, as values of
    // this size are 2048 apart.
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::uint64_t downloaded, total;
        std::chrono::nanoseconds elapsed;
        // Both results are truncated. With 500 of 1700 bytes after one second the speed is 500,
        // and the remaining 1200 bytes give 2.4, reported as 2.
        std::uint64_t speed, eta;
    } cases[] = {
        {1000, 0, 0ns, 1'000'000, 0},    // under a millisecond: the 1 ms floor
        {1000, 0, 400us, 1'000'000, 0},  // still the floor
        {1000, 0, -5ms, 1'000'000, 0},   // a clock read before the start counts as zero
        {500, 1000, 1s, 500, 1},
        {500, 1700, 1s, 500, 2},    // truncating division
        {1000, 1000, 1s, 1000, 0},  // the last chunk
        {1200, 1000, 1s, 1200, 0},  // more than declared
        {0, 1000, 1s, 0, 0},        // no speed, no estimate
        {3, 0, 2s, 1, 0},           // 1.5 truncated
        {kMax, 0, 0ns, kMax, 0},    // saturates
        {kMax, 0, 1'500'000'000ns, 12297829382473033728ull, 0},
    };
    for (const auto& c : cases) {
        auto p = download_progress_at(c.downloaded, c.total, c.elapsed);
        EXPECT_EQ(p.speed_bps, c.speed) << c.downloaded << " in " << c.elapsed.count() << "ns";
        EXPECT_EQ(p.eta_seconds, c.eta) << c.downloaded << " of " << c.total;
        EXPECT_EQ(p.downloaded_bytes, c.downloaded);
        EXPECT_EQ(p.total_bytes, c.total);
    }
}

TEST(DownloadProgressTest, PayloadIsCompactSnakeCaseInOrder) {
    // The largest value must be written as a whole unsigned number, neither as -1 nor rounded as a
    // floating-point number would be. Comparing the text, not parsed JSON, also fixes the key
    // order and the absence of spaces.
    DownloadProgress p{1, 2, 3, std::numeric_limits<std::uint64_t>::max()};
    EXPECT_EQ(
        json_to_string(p.to_json()),
        R"({"downloaded_bytes":1,"total_bytes":2,"speed_bps":3,"eta_seconds":18446744073709551615})");
}

TEST_F(DownloadTest, WritesTheBodyWithOneEventPerChunkEndingWithZeroEstimate) {
    // The 17 extra bytes give 3145745 in total, no multiple of a power-of-two buffer, so a short
    // last piece has to be handled too.
    const std::string body = pattern(3 * 1024 * 1024 + 17);
    server_.routes().Get("/game.zip", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/zip");
    });
    // The folder part is created on the way.
    const auto target = dir_ / "cache" / "deep" / "game.zip";

    auto result = download("/game.zip", target);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(result.value().is_null());
    EXPECT_EQ(read_file(target), body);

    auto events = progress();
    ASSERT_FALSE(events.empty());
    // Starting from 0 with a strict comparison means that even the first event must report some
    // bytes, and that no two events report the same count.
    std::uint64_t previous = 0;
    for (const auto& e : events) {
        EXPECT_GT(e.downloaded_bytes, previous);
        EXPECT_EQ(e.total_bytes, body.size());
        EXPECT_GT(e.speed_bps, 0u);
        previous = e.downloaded_bytes;
    }
    // The last event has nothing remaining, so its estimate is 0; a listener can tell from it that
    // the whole body has arrived.
    EXPECT_EQ(events.back().downloaded_bytes, body.size());
    EXPECT_EQ(events.back().eta_seconds, 0u);
}

TEST_F(DownloadTest, EmptyBodyTruncatesTheTargetAndSendsNoEvent) {
    server_.routes().Get("/empty", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("", "text/plain");
    });
    const auto target = dir_ / "old.bin";
    // The temporary stream closes at the end of this statement, so the old contents are on disk
    // before the download starts. They must vanish although no chunk arrives: opening the target
    // truncates it, while events come only with chunks.
    std::ofstream(target) << "previous contents";

    auto result = download("/empty", target);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(fs::file_size(target), 0u);
    EXPECT_TRUE(progress().empty());
}

TEST_F(DownloadTest, BodyWithoutDeclaredLengthReportsNoTotalAndNoEstimate) {
    const std::string part = pattern(40 * 1024);
    server_.routes().Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
        // A chunked reply carries no Content-Length. The total is then reported as 0, meaning
        // unknown, and no estimate can be made from it, while the speed needs only the bytes and
        // the time.
        res.set_chunked_content_provider("application/octet-stream",
                                         [&](std::size_t offset, httplib::DataSink& sink) {
                                             // The provider is called again with the offset
                                             // reached so far. It sends four parts of 40960 bytes,
                                             // and at offset 163840 it ends the body.
                                             if (offset >= 4 * part.size()) {
                                                 sink.done();
                                             } else {
                                                 sink.write(part.data(), part.size());
                                             }
                                             return true;
                                         });
    });

    auto result = download("/chunked", dir_ / "file.bin");
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(fs::file_size(dir_ / "file.bin"), 4 * part.size());
    auto events = progress();
    ASSERT_FALSE(events.empty());
    for (const auto& e : events) {
        EXPECT_EQ(e.total_bytes, 0u);
        EXPECT_EQ(e.eta_seconds, 0u);
        EXPECT_GT(e.speed_bps, 0u);
    }
    EXPECT_EQ(events.back().downloaded_bytes, 4 * part.size());
}

TEST_F(DownloadTest, FailingStatusLeavesTheTargetUntouched) {
    // The number in the path becomes the status of the reply, so one route serves all the cases.
    server_.routes().Get("/status/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
        res.status = std::stoi(req.matches[1]);
        res.set_content("nope", "text/plain");
    });
    const auto target = dir_ / "keep.bin";
    // Status 599 has no standard reason phrase, so the error shows a placeholder where 404 shows
    // "Not Found".
    struct Case {
        const char* path;
        const char* error;
    } cases[] = {
        {"/status/404", "download HTTP 404 Not Found"},
        {"/status/599", "download HTTP 599 <unknown status code>"},
    };
    for (const auto& c : cases) {
        // The file is written anew for each case, so one case cannot hide the damage of another.
        // Finding "nope" or nothing in it would mean that the target was opened before the status
        // was checked.
        std::ofstream(target) << "keep";
        auto result = download(c.path, target);
        ASSERT_FALSE(result.ok()) << c.path;
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(read_file(target), "keep");
    }
    EXPECT_TRUE(progress().empty());
}

TEST_F(DownloadTest, TargetNamingAFolderFailsAfterTheHead) {
    server_.routes().Get("/file", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("data", "text/plain");
    });
    fs::create_directories(dir_ / "folder");

    auto result = download("/file", dir_ / "folder");
    ASSERT_FALSE(result.ok());
#ifdef _WIN32
    // Windows refuses to open a folder as a file with "access denied".
    EXPECT_EQ(result.error(), io_error_text(5));
#else
    // POSIX refuses to open a folder for writing with EISDIR.
    EXPECT_EQ(result.error(), io_error_text(EISDIR));
#endif
    // The one request shows the order: the target is opened only after the response head has
    // arrived.
    EXPECT_EQ(requests_.load(), 1);
    EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
    EXPECT_TRUE(progress().empty());
}

TEST_F(DownloadTest, FolderThatCannotBeCreatedStopsBeforeTheRequest) {
    server_.routes().Get("/file", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("data", "text/plain");
    });
    // An ordinary file stands where a parent folder is needed, so creating the folders must fail.
    std::ofstream(dir_ / "plain-file") << "x";

    auto result = download("/file", dir_ / "plain-file" / "sub" / "file.bin");
    ASSERT_FALSE(result.ok());
    // The error number differs between systems, so only the part of the text that they share is
    // checked.
    EXPECT_NE(result.error().find(" (os error "), std::string::npos) << result.error();
    // No request was made: the folders are created before the network is used.
    EXPECT_EQ(requests_.load(), 0);
}

TEST_F(DownloadTest, WriteFailureGivesTheIoText) {
    // On Linux /dev/full can be opened, but writing to it fails with ENOSPC, which imitates a full
    // disk. Its parent folder exists, so the download gets as far as the write.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
    const std::string body = pattern(64 * 1024);
    server_.routes().Get("/file", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "x/y");
    });

    auto result = download("/file", "/dev/full");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), io_error_text(ENOSPC));
    // An event follows a successful write, so a chunk that could not be written is not reported.
    EXPECT_TRUE(progress().empty());
}

TEST_F(DownloadTest, BodyBrokenMidwayKeepsTheWrittenBytes) {
    const std::string half = pattern(50'000);
    server_.routes().Get("/broken", [&](const httplib::Request&, httplib::Response& res) {
        // The reply declares 100,000 bytes, sends 50,000 at offset 0 and then drops the
        // connection, so the client sees a body shorter than promised.
        res.set_content_provider(100'000, "application/octet-stream",
                                 [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset != 0) return false;  // drops the connection
                                     sink.write(half.data(), half.size());
                                     return true;
                                 });
    });
    const auto target = dir_ / "part.bin";

    auto result = download("/broken", target);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "error decoding response body");
    // A failed download leaves its partial file in place. The events agree with it: the last one
    // counts the 50,000 bytes written, against the declared total.
    EXPECT_EQ(read_file(target), half);
    auto events = progress();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().downloaded_bytes, half.size());
    EXPECT_EQ(events.back().total_bytes, 100'000u);
}

TEST_F(DownloadTest, UnreachableServerFailsBeforeAnyFile) {
    const auto target = dir_ / "never.bin";
    // The helper would put the local server's address in front, so the command is called directly
    // here. The whole address must come back in the error text.
    const std::string url = test::refused_base() + "/x";
    auto result =
        harness_.call("start_download", {{"downloadUrl", url}, {"targetPath", target.string()}});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "error sending request for url (" + url + ")");
    // Without a response the target is not created, in line with opening it only after the head.
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(DownloadTest, PauseBeforeTheStartIsCleared) {
    server_.routes().Get("/file", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("abc", "text/plain");
    });

    ASSERT_TRUE(harness_.call("pause_download").ok());
    EXPECT_TRUE(DOWNLOAD_PAUSED.load());
    // The time limit turns a download that stays paused into a missing reply. That is why the
    // reply is checked before ok(), with a message of its own.
    auto result = harness_.call(
        "start_download",
        {{"downloadUrl", (server_.base() + "/file")}, {"targetPath", (dir_ / "f").string()}}, 10s);
    ASSERT_TRUE(result.reply.has_value()) << "the download stayed paused";
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_FALSE(DOWNLOAD_PAUSED.load());
    EXPECT_EQ(read_file(dir_ / "f"), "abc");
}

TEST_F(DownloadTest, PauseHoldsWritesAndEventsUntilResume) {
    const std::string first = pattern(64 * 1024, 'A');
    const std::string rest = pattern(8 * 1024, 'k');
    // Shared with the handler on the server's side, which holds back the second part until the
    // test has paused the download.
    std::atomic<bool> released{false};
    server_.routes().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(first.size() + rest.size(), "application/octet-stream",
                                 [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset == 0) {
                                         sink.write(first.data(), first.size());
                                     } else {
                                         // The wait ends after 2000 rounds of 10 ms, about 20 s,
                                         // even if the test stops early and never sets the flag,
                                         // so the handler cannot hang for good.
                                         for (int i = 0; i < 2000 && !released.load(); ++i) {
                                             std::this_thread::sleep_for(10ms);
                                         }
                                         sink.write(rest.data(), rest.size());
                                     }
                                     return true;
                                 });
    });
    const auto target = dir_ / "slow.bin";

    // The call blocks until the download ends, so it runs on another thread. The future of
    // std::async waits in its destructor, so after a failed ASSERT the locals used by the handler
    // stay alive until the call has returned.
    auto pending = std::async(std::launch::async, [&] { return download("/slow", target); });
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Waits until the whole first part has been reported. Pausing earlier could leave some of it
    // unwritten, and the size check below would then not hold.
    while (progress().empty() || progress().back().downloaded_bytes < first.size()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the first part never arrived";
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(harness_.call("pause_download").ok());
    // Taken after the pause and before the second part is released, so whatever is recorded beyond
    // it must have come later.
    const auto before = progress();
    released.store(true);

    // Gives the second part time to reach the client, where it has to wait unwritten. The delay
    // also makes the drop in speed clear at the end.
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(progress().size(), before.size()) << "an event arrived while paused";
    EXPECT_EQ(fs::file_size(target), first.size()) << "bytes were written while paused";
    EXPECT_EQ(pending.wait_for(0s), std::future_status::timeout);

    ASSERT_TRUE(harness_.call("resume_download").ok());
    auto result = pending.get();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(read_file(target), first + rest);

    const auto after = progress();
    // Makes the index before.size() valid below; it picks the first event after the resume. If the
    // first 65536 bytes took 10 ms, the speed was about 6.5 million; at most 73728 bytes after at
    // least 710 ms give about 104,000.
    ASSERT_GT(after.size(), before.size());
    // The pause counts in the elapsed time.
    EXPECT_LT(after[before.size()].speed_bps, before.back().speed_bps);
    EXPECT_EQ(after.back().downloaded_bytes, first.size() + rest.size());
    EXPECT_EQ(after.back().eta_seconds, 0u);
}

}  // namespace
}  // namespace kestran
