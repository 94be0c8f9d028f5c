/*
 * Runs the install command from request to files on disk against an HTTP server on the loopback
 * address, and compares replies and error texts word for word. The fixture's serve() turns a list
 * of files into a zip and a hash list held by the server, request() points the command at them,
 * and harness.call() runs it. Results are then read from the install folder, the archive cache,
 * the recorded events and check_game_status. The served bodies and the destination are shared
 * state, so a test changes them before the call that should see them. Cached archives are named by
 * version and build number, so repeating both allows reuse and changing either forces a download.
 */
#ifdef _WIN32
// The local test server needs winsock2.h before windows.h.
#include <winsock2.h>

#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "harness/harness.h"
#include "install/install_game.h"
#include "platform/io_error.h"
#include "platform/path_text.h"
#include "platform/sha256.h"
#include "support/environment.h"
#include "support/links.h"
#include "support/os_errors.h"
#include "zip_writer.h"

namespace kestran {
namespace {

namespace fs = std::filesystem;
using test::TestEntry;

using platform::sha256_hex;

// The build's server: the archive, a copy that breaks off half way, and the hash list.
class BuildServer {
  public:
    // The routes are registered before the thread starts, and the constructor returns only once
    // the server is running, so a test can send a request at once. The handlers read the members
    // at request time, which lets a test swap a body without a new server.
    BuildServer() {
        server_.Get("/game.zip", [this](const httplib::Request&, httplib::Response& res) {
            // Counted in each archive route but not for the hash list, so the counter tells a
            // download from a reuse of the cached archive.
            ++archive_requests;
            std::this_thread::sleep_for(delay);
            res.set_content(archive, "application/zip");
        });
        server_.Get("/cut.zip", [this](const httplib::Request&, httplib::Response& res) {
            ++archive_requests;
            const std::size_t half = archive.size() / 2;
            res.set_content_provider(
                archive.size(), "application/zip",
                [this, half](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    // The response promises archive.size() bytes, but the provider gives up at the
                    // half. With 1000 bytes, offsets below 500 are served, and offset 500 returns
                    // false, which ends the connection with 500 bytes still owed, so the client
                    // can tell that the body is short.
                    if (offset >= half) return false;
                    // The chunk is capped by what is left of the first half, so no byte past it is
                    // sent even when the library asks for the whole length.
                    sink.write(archive.data() + offset, std::min(length, half - offset));
                    return true;
                });
        });
        // A body sent without a length and closed early looks complete to the client.
        server_.Get("/nolength.zip", [this](const httplib::Request&, httplib::Response& res) {
            ++archive_requests;
            res.set_content_provider("application/zip",
                                     [this](std::size_t, httplib::DataSink& sink) {
                                         // The directory of a zip stands at its end, so this first
                                         // half holds no end record. The transfer itself looks
                                         // fine, and the fault shows only when the archive is
                                         // opened.
                                         sink.write(archive.data(), archive.size() / 2);
                                         sink.done();
                                         return true;
                                     });
        });
        server_.Get("/bad.zip", [this](const httplib::Request&, httplib::Response& res) {
            ++archive_requests;
            res.set_content(bad, "application/zip");
        });
        server_.Get("/hashes.json", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(hashes, "application/json");
        });
        // Binding comes first and apart from listening, so the port the system picked is known
        // before the thread runs and url() can use it.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~BuildServer() {
        // stop() makes the listening call return, which lets join() finish. Destroying a thread
        // that is still joinable would end the process.
        server_.stop();
        thread_.join();
    }
    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }

    // The bodies and the delay are plain members that the handler threads read without a lock.
    // Tests set them only while no install is running.
    std::string archive;
    std::string bad;
    std::string hashes = "{}";
    // Atomic because handler threads raise it while the test thread reads it.
    std::atomic<int> archive_requests{0};
    std::chrono::milliseconds delay{0};

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// Gives each test its own server, scratch folder and harness, with a default build already served.
// Tests that need several folders assign a new dest, which request() and status() read on each
// call.
class InstallGame : public ::testing::Test {
  protected:
    void SetUp() override {
        // Keeps a firewall program named in the surrounding environment out of these tests; the
        // firewall test names its own after this point.
        test::set_environment("KESTRAN_FIREWALL_PROGRAM", std::nullopt);
        // The order matters: tests take files[1] as data.pak and files[2] as tool.dll, and the
        // link test changes entry 0, the readme. The count of three is what the first test expects
        // in "checked".
        serve({{"Kestran/readme.txt", "hello"},
               {"Kestran/Content/data.pak", test::word_text(200'000, 21)},
               {"bin/tool.dll", test::random_bytes(3'000, 22)}});
    }

    // The build's archive (deflate) and its hash list.
    void serve(std::vector<std::pair<std::string, std::string>> build) {
        files = std::move(build);
        std::vector<TestEntry> entries;
        std::string hashes = "{";
        for (const auto& [name, data] : files) {
            TestEntry e;
            e.name = name;
            e.data = data;
            e.method = 8;
            entries.push_back(e);
            // A size above 1 means that something follows the opening brace, so the comma goes
            // between entries and not before the first.
            if (hashes.size() > 1) hashes += ",";
            // The name goes into the JSON text as it is, so a build passed here must not use names
            // with quotes or backslashes.
            hashes += "\"" + name + "\":\"" + sha256_hex(data) + "\"";
        }
        server.archive = test::build_zip(entries);
        server.hashes = hashes + "}";
    }

    // The build number is a Json value and not an integer so that tests can pass negative,
    // fractional or text values. The route picks which server answer the install gets, while the
    // cache name depends on version and build alone.
    Json request(std::string version = "1.2.0", Json build = 57,
                 std::string archive_path = "/game.zip") const {
        return Json{{"request",
                     {{"installPath", path_to_utf8_lossy(dest)},
                      {"version", version},
                      {"buildNumber", build},
                      {"archiveUrl", server.url(archive_path)},
                      {"manifestHashesUrl", server.url("/hashes.json")}}}};
    }

    // Event names in order, with the phase for install-phase ("install-phase:done").
    test::CallResult status() {
        return harness.call("check_game_status", Json{{"installPath", path_to_utf8_lossy(dest)}});
    }

    // The archives in the cache, partial downloads included.
    std::vector<std::string> cached_archives() const {
        // The cache folder must exist, because the iterator throws on a missing one. The order of
        // the names is unspecified, so callers compare only empty or single-entry results.
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(dest / ".kestran-cache")) {
            // Searching for ".zip" anywhere, not just at the end, also catches names such as
            // "kestran-1.2.1-58.zip.partial".
            const std::string name = path_to_utf8_lossy(item.path().filename());
            if (name.find(".zip") != std::string::npos) names.push_back(name);
        }
        return names;
    }

    // An install-phase event becomes "phase:" and its payload, such as "phase:done"; other events
    // give their name alone. Payloads of progress events are left out, so tests read those from
    // the recorder.
    std::vector<std::string> timeline() {
        std::vector<std::string> out;
        for (const auto& e : harness.recorder().events()) {
            out.push_back(e.name == "install-phase" ? "phase:" + e.payload.get<std::string>()
                                                    : e.name);
        }
        return out;
    }

    std::vector<std::pair<std::string, std::string>> files;
    BuildServer server;
    test::ScratchDir scratch;
    // Members are initialised in the order they are declared, so scratch must stay above dest, and
    // dest above archive. The space in the name makes the tests cover paths with spaces.
    fs::path dest = scratch / "Game Client";
    // Worked out once from the first dest and for version 1.2.0 build 57. A test that assigns
    // another dest must not use this path for it.
    fs::path archive = dest / ".kestran-cache" / "kestran-1.2.0-57.zip";
    test::Harness harness;
};

TEST_F(InstallGame, InstallsInPhasesAndReusesTheArchiveNextTime) {
    auto first = harness.call("install_game", request());
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(first.value().dump(), R"({"ok":true,"failedFiles":[],"checked":3})");
    for (const auto& [name, data] : files) EXPECT_TRUE(test::read_file(dest / name) == data);
    EXPECT_EQ(test::read_file(dest / "version.json"),
              "{\n  \"version\": \"1.2.0\",\n  \"build_number\": 57\n}");
    EXPECT_EQ(test::read_file(archive), server.archive);
    EXPECT_EQ(cached_archives(), std::vector<std::string>{"kestran-1.2.0-57.zip"});

    auto events = timeline();
    // The least possible is five: downloading, one progress event, extracting, verifying and done.
    // A real download may send more progress events, so only the start and the last three are
    // fixed.
    ASSERT_GE(events.size(), 5u);
    EXPECT_EQ(events.front(), "phase:downloading");
    EXPECT_EQ(events[1], "download-progress");
    EXPECT_EQ(std::vector<std::string>(events.end() - 3, events.end()),
              (std::vector<std::string>{"phase:extracting", "phase:verifying", "phase:done"}));
    const Json last = harness.recorder().events_named("download-progress").back().payload;
    EXPECT_EQ(last["downloaded_bytes"], server.archive.size());

    harness.recorder().clear();
    // The edited file has to come back from the cached archive, since the request count below
    // stays at 1.
    test::write_file(dest / "Kestran/readme.txt", "changed by the player");
    auto second = harness.call("install_game", request());
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(server.archive_requests, 1);
    EXPECT_EQ(test::read_file(dest / "Kestran/readme.txt"), "hello");
    // With the archive reused there is exactly one progress event, already complete and with zero
    // speed and time left, so the whole list can be compared.
    EXPECT_EQ(timeline(),
              (std::vector<std::string>{"phase:downloading", "download-progress",
                                        "phase:extracting", "phase:verifying", "phase:done"}));
    const Json reused = harness.recorder().events_named("download-progress").front().payload;
    EXPECT_EQ(reused.dump(), "{\"downloaded_bytes\":" + std::to_string(server.archive.size()) +
                                 ",\"total_bytes\":" + std::to_string(server.archive.size()) +
                                 ",\"speed_bps\":0,\"eta_seconds\":0}");
}

TEST_F(InstallGame, VersionTextsInNamesAndInTheVersionFile) {
    server.hashes = "{}";
    // The slash and the backslash would split the cache name into folders, so both become "_"
    // there. The version file keeps the text as given and escapes it for JSON.
    auto result = harness.call("install_game", request("release/1.2\\b\"\x01", 3));
    ASSERT_TRUE(result.ok()) << result.error();
#ifdef _WIN32
    // Windows names hold no quote and no control character.
    const std::string cached = "kestran-release_1.2_b__-3.zip";
#else
    const std::string cached = "kestran-release_1.2_b\"\x01-3.zip";
#endif
    EXPECT_TRUE(fs::is_regular_file(dest / ".kestran-cache" / cached));
    EXPECT_EQ(test::read_file(dest / "version.json"),
              "{\n  \"version\": \"release/1.2\\\\b\\\"\\u0001\",\n  \"build_number\": 3\n}");
    // A ":" would name a stream of the file "kestran-1.2" on Windows.
    ASSERT_TRUE(harness.call("install_game", request("1.2:x", 4)).ok());
#ifdef _WIN32
    EXPECT_TRUE(fs::is_regular_file(dest / ".kestran-cache" / "kestran-1.2_x-4.zip"));
    EXPECT_EQ(cache_archive_name("<a>|b?*", 1), "kestran-_a__b__-1.zip");
#else
    EXPECT_TRUE(fs::is_regular_file(dest / ".kestran-cache" / "kestran-1.2:x-4.zip"));
    EXPECT_EQ(cache_archive_name("<a>|b?*", 1), "kestran-<a>|b?*-1.zip");
#endif
    EXPECT_EQ(test::read_file(dest / "version.json"),
              "{\n  \"version\": \"1.2:x\",\n  \"build_number\": 4\n}");
    EXPECT_EQ(version_file_text("1.2.0", 57).size(), 46u);
    EXPECT_EQ(version_file_text("\t\n\r\b\f\x1f/\xD0\x96", 0),
              "{\n  \"version\": \"\\t\\n\\r\\b\\f\\u001f/\xD0\x96\",\n  \"build_number\": 0\n}");
}

TEST_F(InstallGame, EmptyHashListPasses) {
    server.hashes = "{}";
    auto result = harness.call("install_game", request());
    ASSERT_TRUE(result.ok()) << result.error();
    // Only files named in the hash list are checked, so an empty list gives zero checks and still
    // counts as success, though three files were unpacked.
    EXPECT_EQ(result.value().dump(), R"({"ok":true,"failedFiles":[],"checked":0})");
    EXPECT_EQ(timeline().back(), "phase:done");
}

TEST_F(InstallGame, MismatchingFileFailsWithoutVersionFile) {
    // The readme's hash belongs to other content, tool.dll's is right and data.pak is not listed,
    // so exactly one file is counted as failed.
    server.hashes = R"({"Kestran/readme.txt":")" + sha256_hex("other") + R"(","bin/tool.dll":")" +
                    sha256_hex(files[2].second) + "\"}";
    auto result = harness.call("install_game", request());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "integrity check failed (1 files)");
    EXPECT_FALSE(fs::exists(dest / "version.json"));
    // The last event stays at verifying: a failed check is told by the error reply, with no "done"
    // after it.
    EXPECT_EQ(timeline().back(), "phase:verifying");
}

TEST_F(InstallGame, FolderUnderTheArchiveNameIsNotReused) {
    // A folder exists under the exact cache name. One request shows that it was not taken for a
    // cached archive, and the error shows that the download could not take its place.
    fs::create_directories(archive);
    auto result = harness.call("install_game", request());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), io_error_text(test::kIsAFolder));
    EXPECT_EQ(server.archive_requests, 1);
    auto events = timeline();
    EXPECT_EQ(events.front(), "phase:downloading");
    EXPECT_EQ(std::count(events.begin(), events.end(), "phase:extracting"), 0);
}

TEST_F(InstallGame, InstallPathThatIsAFile) {
    test::write_file(dest, "not a folder");
    auto result = harness.call("install_game", request());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), io_error_text(test::kNotAFolder));
    // The failure comes before the first event, so not even "downloading" is sent.
    EXPECT_TRUE(harness.recorder().events().empty());
}

TEST_F(InstallGame, BadBuildNumbersAreArgumentErrors) {
    // 4294967296 is 2 to the power 32, one more than the largest u32, and -1 is just below the
    // smallest. The other two have the wrong type, which gives a different message.
    const std::pair<Json, std::string> cases[] = {
        {-1, "invalid value: integer `-1`, expected u32"},
        {4294967296ull, "invalid value: integer `4294967296`, expected u32"},
        {1.5, "invalid type: floating point `1.5`, expected u32"},
        {"57", "invalid type: string \"57\", expected u32"},
    };
    for (const auto& [value, detail] : cases) {
        SCOPED_TRACE(value.dump());
        auto result = harness.call("install_game", request("1.2.0", value));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "invalid args `request` for command `install_game`: " + detail);
    }
    Json missing = request();
    missing["request"].erase("archiveUrl");
    EXPECT_EQ(harness.call("install_game", missing).error(),
              "invalid args `request` for command `install_game`: missing field `archiveUrl`");
    // Arguments are checked before anything is touched, so a refused request leaves no folder and
    // no event.
    EXPECT_FALSE(fs::exists(dest));
    EXPECT_TRUE(harness.recorder().events().empty());
}

TEST_F(InstallGame, RequestAsAnArray) {
    server.hashes = "{}";
    const Json whole = request();
    const Json& r = whole["request"];
    // An array is accepted in place of the object, with the values in exactly this order. Dropping
    // the last one leaves four, which is an error and not a default.
    Json array = Json::array({r["installPath"], r["version"], r["buildNumber"], r["archiveUrl"],
                              r["manifestHashesUrl"]});
    auto result = harness.call("install_game", Json{{"request", array}});
    ASSERT_TRUE(result.ok()) << result.error();
    array.erase(array.size() - 1);
    EXPECT_EQ(harness.call("install_game", Json{{"request", array}}).error(),
              "invalid args `request` for command `install_game`: invalid length 4, expected "
              "struct InstallGameRequest with 5 elements");
}

TEST_F(InstallGame, CutDownloadLeavesNoArchiveAndTheNextInstallDownloadsAgain) {
    auto cut = harness.call("install_game", request("1.2.0", 57, "/cut.zip"));
    ASSERT_FALSE(cut.ok());
    EXPECT_FALSE(fs::exists(archive));
    // The path check above covers the finished name; this one also rules out a partial file left
    // under another name.
    EXPECT_TRUE(cached_archives().empty());

    auto again = harness.call("install_game", request());
    ASSERT_TRUE(again.ok()) << again.error();
    // One request for the cut download and one for the full one, so nothing from the first attempt
    // was reused.
    EXPECT_EQ(server.archive_requests, 2);
    EXPECT_EQ(test::read_file(archive), server.archive);
}

// Sets only the name and the data. The method, checksum and size keep the TestEntry defaults,
// which the bad archive cases then override one at a time.
TestEntry stored(std::string name, std::string data) {
    TestEntry e;
    e.name = std::move(name);
    e.data = std::move(data);
    return e;
}

TEST_F(InstallGame, BadArchivesLeaveTheCacheAndTheNextInstallDownloadsAgain) {
    TestEntry bad_crc = stored("Kestran/readme.txt", "hello");
    // Flipping one bit guarantees a checksum that differs from the right one.
    bad_crc.crc = test::crc32_of("hello") ^ 1;
    TestEntry bad_size = stored("Kestran/readme.txt", "hello");
    // The data has 5 bytes, so a declared size of 4 cannot match.
    bad_size.size = 4;
    struct Case {
        const char* label;
        std::string route;
        std::string body;
        std::string error;
    };
    // The cases fail at different stages: opening the zip, unpacking an entry, checking an entry's
    // path, and comparing hashes. In the last one only the readme differs from the served list,
    // hence one failed file.
    const Case cases[] = {
        {"empty answer", "/bad.zip", "", "invalid Zip archive: Could not find EOCD"},
        {"error page", "/bad.zip", "<html><body>503 Service Unavailable</body></html>",
         "invalid Zip archive: Could not find EOCD"},
        {"cut short without a length", "/nolength.zip", "",
         "invalid Zip archive: Could not find EOCD"},
        {"entry checksum", "/bad.zip", test::build_zip({bad_crc}), "Invalid checksum"},
        {"entry size", "/bad.zip", test::build_zip({bad_size}), "Invalid size"},
        {"entry outside the folder", "/bad.zip", test::build_zip({stored("../evil.txt", "x")}),
         "zip path traversal blocked: ../evil.txt"},
        {"not the build the list names", "/bad.zip",
         test::build_zip({stored("Kestran/readme.txt", "stale"),
                          stored("Kestran/Content/data.pak", files[1].second),
                          stored("bin/tool.dll", files[2].second)}),
         "integrity check failed (1 files)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new folder for each case starts with an empty cache, so no archive carries over from
        // the case before.
        dest = scratch / c.label;
        server.bad = c.body;
        const int before = server.archive_requests;
        auto failed = harness.call("install_game", request("1.2.0", 57, c.route));
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error(), c.error);
        EXPECT_TRUE(cached_archives().empty());
        EXPECT_FALSE(fs::exists(dest / "version.json"));

        // Same version and build as the failed attempt, so a bad archive left in the cache would
        // be picked up here. The count of two more requests proves that it was gone.
        auto again = harness.call("install_game", request());
        ASSERT_TRUE(again.ok()) << again.error();
        EXPECT_EQ(server.archive_requests, before + 2);
        EXPECT_EQ(status().value()["localVersion"], "1.2.0");
    }
    // Each dest lies directly in scratch, so "../evil.txt" would have landed here.
    EXPECT_FALSE(fs::exists(scratch / "evil.txt"));
}

TEST_F(InstallGame, ADestinationThatCannotTakeTheFilesKeepsTheArchive) {
    // A folder stands where a file must be written. The archive is good and the destination is at
    // fault, so the download is kept and the retry costs no request.
    fs::create_directories(dest / "bin/tool.dll");
    auto failed = harness.call("install_game", request());
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), io_error_text(test::kIsAFolder));
    EXPECT_EQ(test::read_file(archive), server.archive);

    fs::remove(dest / "bin/tool.dll");
    auto again = harness.call("install_game", request());
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(server.archive_requests, 1);
}

TEST_F(InstallGame, AFailedInstallIsNotInstalledAndClaimsNoVersion) {
    const TestEntry exe = stored("Kestran/Binaries/Win64/Kestran.exe", "MZ");
    server.archive = test::build_zip({exe, stored("Kestran/readme.txt", "hello")});
    // The executable is not in the list, so only the readme decides whether the check passes.
    server.hashes = R"({"Kestran/readme.txt":")" + sha256_hex("hello") + "\"}";
    ASSERT_TRUE(harness.call("install_game", request()).ok());
    EXPECT_EQ(status().value()["executableFound"], true);

    // The next build's archive carries a version file of its own and a file the list refuses.
    server.archive =
        test::build_zip({exe, stored("version.json", R"({"version":"9.9.9","build_number":999})"),
                         stored("Kestran/readme.txt", "tampered")});
    auto failed = harness.call("install_game", request("1.3.0", 60));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "integrity check failed (1 files)");
    // Neither the first build's version file nor the one packed in the archive may remain, or a
    // half-replaced folder would report a version.
    EXPECT_FALSE(fs::exists(dest / "version.json"));
    auto after = status();
    ASSERT_TRUE(after.ok()) << after.error();
    // The first install put the executable in place, yet the status does not report it while the
    // latest install has failed.
    EXPECT_EQ(after.value()["executableFound"], false);
    EXPECT_EQ(after.value()["localVersion"], nullptr);
    EXPECT_EQ(after.value()["localBuild"], nullptr);
    EXPECT_TRUE(after.value()["diskBytes"].is_number());

    server.archive = test::build_zip({exe, stored("Kestran/readme.txt", "hello")});
    // This repeats version 1.3.0 build 60, so it succeeds only if the refused archive was removed
    // from the cache.
    ASSERT_TRUE(harness.call("install_game", request("1.3.0", 60)).ok());
    const Json installed = status().value();
    EXPECT_EQ(installed["executableFound"], true);
    EXPECT_EQ(installed["localVersion"], "1.3.0");
    EXPECT_EQ(installed["localBuild"], 60);
    EXPECT_FALSE(fs::exists(dest / ".kestran-cache" / "installing"));
}

// The names in `folder`, sorted.
std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder))
        names.push_back(path_to_utf8_lossy(item.path().filename()));
    // Directory iteration has no fixed order, and the result is compared as a whole list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(InstallGame, LinksInTheFolderCarryNoWriteOutOfIt) {
    // Each case plants something in the install folder, may install first, then installs
    // build 58, whose readme differs, and checks what the links lead to.
    const std::string cache = ".kestran-cache/";
    struct Case {
        const char* label;
        std::function<void(const fs::path& dest, const fs::path& outside)> plant;
        std::string error;  // empty: the installation succeeds
        // When this is empty, the test checks instead that the outside folder still holds nothing
        // but the victim file.
        std::function<void(const fs::path& dest, const fs::path& outside)> check;
        bool symbolic = false;  // plants a symbolic link
    };
    // Installs into the fixture's dest and not into the path handed to plant, so the loop must
    // assign dest before it calls plant.
    auto install_first = [&] { ASSERT_TRUE(harness.call("install_game", request()).ok()); };
    // A hard link shares its bytes with the victim, so writing into the file in place would change
    // the victim, while replacing the name leaves it alone.
    auto link_to_victim = [](const fs::path& at, const fs::path& outside) {
        fs::create_directories(at.parent_path());
        fs::create_hard_link(outside / "victim", at);
    };
    const Case cases[] = {
        {"hard link inside the folder",
         [&](const fs::path& d, const fs::path&) {
             install_first();
             // Both names share one file after this. The next install must replace the readme and
             // not write into it, so kept.txt keeps "hello".
             fs::create_hard_link(d / "Kestran/readme.txt", d / "kept.txt");
         },
         "",
         [](const fs::path& d, const fs::path&) {
             EXPECT_EQ(test::read_file(d / "kept.txt"), "hello");
         }},
        {"copy made with cp -al",
         [&](const fs::path& d, const fs::path& outside) {
             install_first();
             fs::copy(d, outside / "backup",
                      fs::copy_options::recursive | fs::copy_options::create_hard_links);
         },
         "",
         [](const fs::path&, const fs::path& outside) {
             EXPECT_EQ(test::read_file(outside / "backup/Kestran/readme.txt"), "hello");
             EXPECT_EQ(test::read_file(outside / "backup/version.json"),
                       "{\n  \"version\": \"1.2.0\",\n  \"build_number\": 57\n}");
             EXPECT_FALSE(fs::exists(outside / "backup/.kestran-cache/installing"));
         }},
        {"hard links to a file outside in place of files written",
         [&](const fs::path& d, const fs::path& outside) {
             // These are the readme and the temporary and partial files that an install of 1.2.1
             // build 58 uses on the way, so each write has a link waiting for it.
             for (const char* name :
                  {"Kestran/readme.txt", "version.json.tmp", ".kestran-cache/installing.tmp",
                   ".kestran-cache/kestran-1.2.1-58.zip.partial"})
                 link_to_victim(d / name, outside);
         },
         "", nullptr},
        {"cache folder a link",
         [](const fs::path& d, const fs::path& outside) {
             fs::create_directories(d);
             test::make_symlink(outside, d / ".kestran-cache", true);
         },
         "zip path traversal blocked: .kestran-cache", nullptr, true},
        {"lock file a link",
         [&](const fs::path& d, const fs::path& outside) {
             fs::create_directories(d / cache);
             test::make_symlink(outside / "victim", d / cache / "install.lock", false);
         },
         "zip path traversal blocked: .kestran-cache/install.lock", nullptr, true},
        {"cached archive a link",
         [&](const fs::path& d, const fs::path& outside) {
             fs::create_directories(d / cache);
             test::make_symlink(outside / "victim", d / cache / "kestran-1.2.1-58.zip", false);
         },
         "zip path traversal blocked: .kestran-cache/kestran-1.2.1-58.zip", nullptr, true},
    };
    // serve() overwrites files, so a copy of the first build is kept to start each case from the
    // same content.
    const auto first_build = files;
    const bool links_visible = test::symbolic_links_visible(scratch.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Where symbolic links cannot be seen, their cases are skipped and the hard link cases
        // still run.
        if (c.symbolic && !links_visible) continue;
        dest = scratch / c.label;
        const fs::path outside = scratch / (std::string(c.label) + " outside");
        fs::create_directories(outside);
        test::write_file(outside / "victim", "outside bytes");
        // Must come before plant, which may install build 57 from what is served now. The changed
        // readme is served only afterwards, for build 58.
        serve(first_build);
        c.plant(dest, outside);
        auto next = first_build;
        next[0].second = "hello again";
        serve(next);
        harness.recorder().clear();
        auto result = harness.call("install_game", request("1.2.1", 58));
        ASSERT_TRUE(result.reply);
        if (c.error.empty()) {
            ASSERT_TRUE(result.ok()) << result.error();
            EXPECT_EQ(test::read_file(dest / "Kestran/readme.txt"), "hello again");
            EXPECT_EQ(status().value()["localBuild"], 58);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), c.error);
        }
        // Holds for each case, whether the install succeeded or was refused.
        EXPECT_EQ(test::read_file(outside / "victim"), "outside bytes");
        if (c.check) {
            c.check(dest, outside);
        } else {
            // Nothing was made behind a link.
            EXPECT_EQ(listing(outside), std::vector<std::string>{"victim"});
        }
    }
}

#ifndef _WIN32
// A file size limit for the process is POSIX; Windows has none.
// Every write past `bytes` into any file fails, as on a full disk.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        // Going past the limit raises SIGXFSZ, which by default ends the process. Ignoring it
        // makes the write fail with an error instead, so it is ignored before the limit drops.
        old_signal_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limited = old_;
        // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the
        // soft one again without special rights.
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Undoes the steps in reverse: the limit goes back first, so the signal is still ignored for
    // as long as the low limit holds.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_signal_);
    }

  private:
    rlimit old_{};
    void (*old_signal_)(int);
};

TEST_F(InstallGame, AVersionFileThatCannotBeWrittenLeavesNoBrokenOne) {
    server.archive = test::build_zip({stored("Kestran/readme.txt", "hello")});
    server.hashes = R"({"Kestran/readme.txt":")" + sha256_hex("hello") + "\"}";
    ASSERT_TRUE(harness.call("install_game", request()).ok());
    const std::string earlier = test::read_file(dest / "version.json");
    // Placing the archive under the name for 1.2.1 build 58 spares the install a download, which
    // would need writes of its own under the limit.
    test::write_file(dest / ".kestran-cache" / "kestran-1.2.1-58.zip", server.archive);
    {
        // The version file is the first write longer than this; the archive is in the cache.
        FileSizeLimit full(40);
        auto direct = write_version_file(dest, "1.2.1", 58);
        ASSERT_FALSE(direct);
        EXPECT_EQ(direct.error(), "File too large (os error 27)");
        // Called directly, the writer leaves the earlier file whole when it fails. The full
        // install below ends with no version file at all, because the files in the folder may no
        // longer match the old version.
        EXPECT_EQ(test::read_file(dest / "version.json"), earlier);

        auto failed = harness.call("install_game", request("1.2.1", 58));
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error(), "File too large (os error 27)");
    }
    EXPECT_FALSE(fs::exists(dest / "version.json"));
    EXPECT_FALSE(fs::exists(dest / "version.json.tmp"));
    auto after = status();
    ASSERT_TRUE(after.ok()) << after.error();
    EXPECT_EQ(after.value()["localVersion"], nullptr);

    // The limit ended with the block above, so the same request now goes through.
    ASSERT_TRUE(harness.call("install_game", request("1.2.1", 58)).ok());
    EXPECT_EQ(status().value()["localVersion"], "1.2.1");
}

#endif

TEST_F(InstallGame, SameFolderInstallsTakeTurns) {
    // The slow answer keeps one install in its download long enough for the other to arrive and
    // wait.
    server.delay = std::chrono::milliseconds(300);
    test::CallResult results[2];
    std::thread other([&] { results[1] = harness.call("install_game", request()); });
    results[0] = harness.call("install_game", request());
    // Joined before the asserts, because an assert that returns early would destroy a running
    // thread, and because results[1] may be read only after the other thread is done.
    other.join();
    ASSERT_TRUE(results[0].ok()) << results[0].error();
    ASSERT_TRUE(results[1].ok()) << results[1].error();
    // The install that waited finds the finished archive in the cache, so two installs cost one
    // download.
    EXPECT_EQ(server.archive_requests, 1);
    std::vector<std::string> phases;
    for (const auto& e : harness.recorder().events_named("install-phase"))
        phases.push_back(e.payload.get<std::string>());
    // One installation runs to its end before the other goes past "downloading", which a
    // waiting one sends as it begins to wait.
    EXPECT_EQ(std::count(phases.begin(), phases.end(), "downloading"), 2);
    // Where the second "downloading" falls depends on timing, so both are removed before the order
    // of the rest is compared.
    std::erase(phases, "downloading");
    EXPECT_EQ(phases, (std::vector<std::string>{"extracting", "verifying", "done", "extracting",
                                                "verifying", "done"}));
}

#ifndef _WIN32
// A shell script stands in for the firewall tool, and the default folder follows XDG; the
// platform's Windows tests check netsh's runs and the Windows default folder.
TEST_F(InstallGame, FirewallRulesOnlyForAnInstalledExecutable) {
    const fs::path tool = scratch / "firewall-tool";
    const fs::path record = scratch / "firewall.log";
    // Each run of the script adds one line to the log, with every argument followed by "|", so
    // counting newlines counts runs.
    test::write_file(tool, "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\" >> '" +
                               record.string() + "'; done\necho >> '" + record.string() + "'\n");
    fs::permissions(tool, fs::perms::owner_all);
    setenv("KESTRAN_FIREWALL_PROGRAM", tool.c_str(), 1);
    server.hashes = "{}";
    ASSERT_TRUE(harness.call("install_game", request()).ok());
    // The default build has no executable, so the tool was never started and the log does not
    // exist.
    EXPECT_FALSE(fs::exists(record));

    TestEntry exe;
    exe.name = "Kestran/Binaries/Win64/Kestran.exe";
    exe.data = "MZ";
    server.archive = test::build_zip({exe});
    // A new version and build are needed here, since repeating the first ones would reuse the
    // cached archive without the executable.
    ASSERT_TRUE(harness.call("install_game", request("1.2.1", 58)).ok());
    const std::string log = test::read_file(record);
    // One install of an executable runs the tool three times.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3);
    EXPECT_NE(log.find((dest / "Kestran/Binaries/Win64/Kestran.exe").string()), std::string::npos);
    unsetenv("KESTRAN_FIREWALL_PROGRAM");
}

TEST(DefaultGameInstallPath, PerUserDataFolder) {
    test::Harness harness;
    setenv("XDG_DATA_HOME", "/home/player/.data", 1);
    auto result = harness.call("default_game_install_path");
    // Cleared before the asserts, so a failure cannot leave the variable set for later tests.
    unsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), "/home/player/.data/KESTRANLauncher/Client");
}
#endif

}  // namespace
}  // namespace kestran
