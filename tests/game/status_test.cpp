/*
 * Checks what check_game_status reports about an install folder: whether the executable is found,
 * the version and build from version.json, and the bytes on disk. Each test fills a fresh folder
 * and, as a rule, sends the command through the harness. The parts fail differently: a bad folder
 * or an unreadable version text fails the whole call, while a failed size walk only makes the size
 * null. The test for folder rights calls the function directly instead, since it has to run
 * without privileges.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "game/status.h"
#include "harness/harness.h"
#include "platform/io_error.h"
#include "platform/path_text.h"
#include "support/links.h"
#include "support/os_errors.h"
#include "support/temp_folder.h"
#include "support/test_folder.h"
#include "support/unprivileged.h"

namespace fs = std::filesystem;

namespace kestran {
namespace {

using test::write_file;

class StatusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = test::fresh_test_folder("kestran-status");
        // Fixes the rights whatever the umask is, so that the folder can also be entered by a
        // process that is not its owner.
        fs::permissions(dir_, fs::perms(0755));
    }
    void TearDown() override {
        std::error_code ec;
        // The iterator opens a folder only when it is incremented, after the loop body has run.
        // Restoring the rights here therefore lets it enter a folder that a test had closed, and
        // lets remove_all empty it. Links are left out because changing rights through a link
        // would change its target.
        for (auto it = fs::recursive_directory_iterator(dir_, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms(0755), ec);
        }
        fs::remove_all(dir_, ec);
    }

    // A null executable leaves the key out of the arguments. A key that is present with a null
    // value is a separate case, which the first test builds itself.
    test::CallResult status(const std::string& install_path, const Json& executable = Json()) {
        Json args = {{"installPath", install_path}};
        if (!executable.is_null()) args["executableRelPath"] = executable;
        return harness_.call("check_game_status", args);
    }

    fs::path dir_;
    test::Harness harness_;
};

TEST_F(StatusTest, DefaultExecutableAndNoVersionFile) {
    write_file(dir_ / "Kestran" / "Binaries" / "Win64" / "Kestran.exe", "MZ123");
    // A missing key and an explicit null both select the default executable. The size of 5 is the
    // length of "MZ123", the one file in the folder.
    for (const Json& args :
         {Json{{"installPath", path_to_utf8_lossy(dir_)}},
          Json{{"installPath", path_to_utf8_lossy(dir_)}, {"executableRelPath", nullptr}}}) {
        auto result = harness_.call("check_game_status", args);
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(
            json_to_string(result.value()),
            R"({"installPath":)" + json_to_string(Json(path_to_utf8_lossy(dir_))) +
                R"(,"executableFound":true,"localVersion":null,"localBuild":null,"diskBytes":5})");
    }
}

TEST_F(StatusTest, ExecutablePathRules) {
    write_file(dir_ / "Kestran" / "Binaries" / "Win64" / "Kestran.exe", "x");
    write_file(dir_ / "bin" / "game.exe", "x");
    // The file lies beside the test folder so that "../" and its name really lead to it. The
    // process number keeps test runs going on at the same time apart.
    const auto outside =
        dir_.parent_path() / ("kestran-outside-" + std::to_string(::getpid()) + ".exe");
    write_file(outside, "x");
    struct Case {
        Json executable;
        bool found;
    } cases[] = {
        {"bin/game.exe", true},
        {"bin/other.exe", false},
        {"bin", false},  // a folder
        {"", false},     // the folder itself, not the default
        // What launch_game refuses to start: outside the folder, or through "..".
        {path_to_utf8_lossy(outside), false},
        {"../" + path_to_utf8_lossy(outside.filename()), false},
        {"bin/../bin/game.exe", false},
    };
    // The outside file and bin/game.exe do exist, so the refusals for them come from the path
    // rules and not from a missing file.
    for (const auto& c : cases) {
        auto result = status(path_to_utf8_lossy(dir_), c.executable);
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(result.value().at("executableFound").get<bool>(), c.found) << c.executable.dump();
    }
    // TearDown clears only the test folder, so this file has to be removed here.
    fs::remove(outside);
}

TEST_F(StatusTest, InstallPathMustBeAFolder) {
    write_file(dir_ / "file", "x");
    // A file, a missing path and an empty string get the same error.
    for (const std::string& path :
         {path_to_utf8_lossy(dir_ / "file"), path_to_utf8_lossy(dir_ / "absent"), std::string()}) {
        auto result = status(path);
        ASSERT_FALSE(result.ok()) << path;
        EXPECT_EQ(result.error(), "install_path is not a directory");
    }
    // A missing key is caught while the arguments are read, before the folder is looked at, so its
    // error is a different one.
    auto missing = harness_.call("check_game_status", Json::object());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(),
              "invalid args `installPath` for command `check_game_status`: command "
              "check_game_status missing "
              "required key installPath");
}

TEST_F(StatusTest, InstallPathIsEchoedAsSent) {
    // The doubled slash must come back as sent, so the path is not normalised in the reply. The
    // empty folder has size 0, which differs from null, the sign of a failed walk.
    auto result = status(path_to_utf8_lossy(dir_) + "//");
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value().at("installPath"), path_to_utf8_lossy(dir_) + "//");
    EXPECT_EQ(result.value().at("diskBytes"), 0);
}

TEST_F(StatusTest, VersionFileIsRead) {
    // The file may be an object or an array holding the version and then the build. A missing
    // build counts as 0, unknown keys are ignored, and 4294967295 is the largest build that fits.
    // The version is kept exactly, outer spaces included.
    struct Case {
        std::string text;
        std::string version;
        std::uint32_t build;
    } cases[] = {
        {R"({"version": "1.2.3", "build_number": 42})", "1.2.3", 42},
        {R"({"version": " 0.9 beta "})", " 0.9 beta ", 0},
        {R"({"build_number": 4294967295, "extra": [1, {}], "version": "x"})", "x", 4294967295u},
        {R"(["2.0", 7])", "2.0", 7},
        {R"(["2.0"])", "2.0", 0},
        {"{\n  \"version\": \"1\"\n}\n\n", "1", 0},
    };
    for (const auto& c : cases) {
        write_file(dir_ / "version.json", c.text);
        auto result = status(path_to_utf8_lossy(dir_));
        ASSERT_TRUE(result.ok()) << c.text << ": " << result.error();
        EXPECT_EQ(result.value().at("localVersion"), c.version) << c.text;
        EXPECT_EQ(result.value().at("localBuild"), c.build) << c.text;
        // The version file is the only file here, and it counts towards the size itself.
        EXPECT_EQ(result.value().at("diskBytes"), c.text.size()) << c.text;
    }
}

TEST_F(StatusTest, BadVersionFileFailsWithThePosition) {
    // Columns count from 1 and point to where reading stopped: in {"build_number": 1} the missing
    // field is noticed at the closing brace, character 19. A byte order mark is not skipped and
    // fails at column 1. In the last case C3 needs a continuation byte but 28 follows; that error
    // has no position.
    struct Case {
        std::string text;
        std::string error;
        bool whole;  // else a prefix: the column depends on where the reader stops
    } cases[] = {
        {"", "EOF while parsing a value at line 1 column 0", true},
        {"\xEF\xBB\xBF{\"version\": \"1\"}", "expected value at line 1 column 1", true},
        {R"({"build_number": 1})", "missing field `version` at line 1 column 19", true},
        {R"({"version": "1"} x)", "trailing characters at line 1 column 18", true},
        {R"({"version": 1})", "invalid type: integer `1`, expected a string at line 1 column 13",
         true},
        {"{\"version\": \"1\",\n \"version\": \"2\"}",
         "duplicate field `version` at line 2 column ", false},
        {R"({"version": "1", "build_number": -1})",
         "invalid value: integer `-1`, expected u32 at line 1 column ", false},
        {R"({"version": "1", "build_number": 4294967296})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column ", false},
        {"{\"version\": \"\xC3\x28\"}", "stream did not contain valid UTF-8", true},
    };
    for (const auto& c : cases) {
        write_file(dir_ / "version.json", c.text);
        auto result = status(path_to_utf8_lossy(dir_));
        ASSERT_FALSE(result.ok()) << c.text;
        if (c.whole) {
            EXPECT_EQ(result.error(), c.error) << c.text;
        } else {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test.
            EXPECT_EQ(result.error().rfind(c.error, 0), 0u) << c.text << " gave " << result.error();
        }
    }
}

TEST_F(StatusTest, AFolderBeingInstalledIsNotInstalled) {
    write_file(dir_ / "Kestran" / "Binaries" / "Win64" / "Kestran.exe", "MZ");
    // An empty version file would fail the call with the EOF error, so a successful reply shows
    // that it was not read.
    write_file(dir_ / "version.json", "");  // not read at all while the marker stands
    // The marker hides an executable that is really there, but the size is still measured: "MZ"
    // gives 2 bytes and the two empty files add nothing.
    write_file(dir_ / ".kestran-cache" / "installing", "");
    auto result = status(path_to_utf8_lossy(dir_));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(
        json_to_string(result.value()),
        R"({"installPath":)" + json_to_string(Json(path_to_utf8_lossy(dir_))) +
            R"(,"executableFound":false,"localVersion":null,"localBuild":null,"diskBytes":2})");
}

TEST_F(StatusTest, VersionFileThatIsAFolderReadsAsNone) {
    // Unlike a file with bad text, a folder of this name does not fail the call; version and build
    // are null, as if it were absent.
    fs::create_directories(dir_ / "version.json");
    auto result = status(path_to_utf8_lossy(dir_));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(result.value().at("localVersion").is_null());
    EXPECT_TRUE(result.value().at("localBuild").is_null());
}

TEST_F(StatusTest, SizeWalkFollowsLinksAndEndsOnLoops) {
    write_file(dir_ / "a.bin", std::string(10, 'a'));
    write_file(dir_ / "sub" / "b.bin", std::string(20, 'b'));
    write_file(dir_ / "sub" / "deeper" / "c.bin", std::string(30, 'c'));
    write_file(dir_ / ".kestran-cache" / "kestran-1-2.zip", std::string(40, 'z'));
    fs::create_directories(dir_ / "empty");
    if (!test::symbolic_links_visible(dir_))
        GTEST_SKIP() << "this system shows symbolic links as ordinary files and folders";
    test::make_symlink(dir_ / "a.bin", dir_ / "link-to-a", false);  // counts its target
    test::make_symlink(dir_ / "sub", dir_ / "link-to-sub", true);   // walked again: not a loop
    // This link and the next lead back to a folder that the walk is already inside, so they end
    // there and add nothing. Following them would never finish.
    test::make_symlink(dir_, dir_ / "sub" / "deeper" / "back-to-top", true);
    test::make_symlink("..", dir_ / "sub" / "up", true);

    auto size = dir_size(dir_);
    ASSERT_TRUE(size.has_value()) << size.error();
    // The four files give 100 bytes, cache included. The link to a.bin adds its 10 again, and the
    // link to sub adds 20 + 30, so the sum is 160.
    EXPECT_EQ(*size, 10u + 20 + 30 + 40 + 10 + (20 + 30));
    // Given a file and not a folder, dir_size returns the size of that file.
    EXPECT_EQ(*dir_size(dir_ / "a.bin"), 10u);

    auto result = status(path_to_utf8_lossy(dir_));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value().at("diskBytes"), *size);
}

TEST_F(StatusTest, SizeWalkErrorsGiveNullSize) {
    write_file(dir_ / "a.bin", "abc");
    EXPECT_EQ(dir_size(dir_ / "absent").error(), io_error_text(test::kNoSuchFile));
    if (!test::symbolic_links_visible(dir_))
        GTEST_SKIP() << "this system shows symbolic links as ordinary files and folders";
    // The walk follows links, so one whose target is missing is an error. The whole size becomes
    // null although a.bin could be counted; no partial sum is given.
    test::make_symlink(dir_ / "gone", dir_ / "broken", false);
    auto result = status(path_to_utf8_lossy(dir_));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(result.value().at("diskBytes").is_null());
    EXPECT_FALSE(dir_size(dir_).has_value());
}

#ifndef _WIN32
// Windows access rights are no POSIX bits, and Wine enforces none.
TEST_F(StatusTest, UnlistableSubfolderGivesNullSize) {
    write_file(dir_ / "version.json", R"({"version": "3.1", "build_number": 9})");
    write_file(dir_ / "Kestran" / "Binaries" / "Win64" / "Kestran.exe", "x");
    write_file(dir_ / "private" / "inner.bin", "abc");
    // Without rights the folder cannot be listed, so its size is unknown. TearDown gives the
    // rights back before it deletes.
    fs::permissions(dir_ / "private", fs::perms::none);

    // A privileged user such as root passes over permission bits, so the check has to run without
    // privileges. The result comes back as text, and the "error: " prefix makes a failed call show
    // up in the comparison below.
    auto run = test::run_unprivileged([&] {
        auto result = check_game_status(path_to_utf8_lossy(dir_), std::nullopt);
        return result ? json_to_string(result->to_json()) : "error: " + result.error();
    });
    // No output means that the unprivileged run could not be made here, which is a reason to skip
    // and not a failure.
    if (!run.output) GTEST_SKIP() << "cannot test an unlistable folder: " << run.why_not;
    EXPECT_EQ(
        *run.output,
        R"({"installPath":)" + json_to_string(Json(path_to_utf8_lossy(dir_))) +
            R"(,"executableFound":true,"localVersion":"3.1","localBuild":9,"diskBytes":null})");
}

#endif

}  // namespace
}  // namespace kestran
