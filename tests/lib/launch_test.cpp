// launch_game through the dispatcher, with a real child process standing in for the game and
// a recording stand-in for the firewall tool.

#include "lib/launch.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "harness/harness.h"
#include "platform/executable_path.h"
#include "platform/firewall.h"
#include "platform/path_text.h"
#include "support/environment.h"
#include "support/links.h"
#include "support/temp_folder.h"

namespace kestran {
namespace {

namespace fs = std::filesystem;
using test::Harness;

// A path text with the system's separator, as the launcher writes paths.
std::string native(std::string text) {
#ifdef _WIN32
    // Expected texts are written with forward slashes and turned here, because the error messages
    // show the system's separator.
    std::replace(text.begin(), text.end(), '/', '\\');
#endif
    return text;
}

class LaunchGame : public ::testing::Test {
  protected:
    // Runs after the members are built, so the paths exist as values but nothing lies on disk yet.
    // The tool is written before the variable names it.
    void SetUp() override {
#ifndef _WIN32
        test::write_recording_tool(tool_, netsh_record_);
        firewall_tool_.emplace(FIREWALL_PROGRAM_ENV, path_to_utf8_lossy(tool_));
#endif
        place_game(exe_);
    }

    // The stand-in game (stand_in_game.cpp) at `exe`: it writes its folder and arguments to
    // `record_`, holds while a "hold" file lies next to it and ends with the code in
    // "exit_code" (0 when there is none).
    static void place_game(const fs::path& exe) {
        // copy_file does not create missing folders, so they are made first.
        fs::create_directories(exe.parent_path());
        fs::copy_file(platform::current_executable_path()->parent_path() / KESTRAN_STAND_IN_GAME,
                      exe, fs::copy_options::overwrite_existing);
    }
    void set_exit_code(const std::string& code) {
        // The file stays until it is overwritten, so the code holds for later launches as well.
        test::write_file(exe_.parent_path() / "exit_code", code);
    }

    Json args(Json extra = Json::object()) const {
        Json a = {{"installPath", path_to_utf8_lossy(install_)},
                  {"exchangeCode", "code"},
                  {"stateNonce", "nonce"}};
        // Entries in extra replace the defaults of the same name; new names are added.
        for (auto& [k, v] : extra.items()) a[k] = v;
        return a;
    }

    // Launches and waits for the game's end; the game's record and the exit payload.
    test::CallResult launch_and_wait(Harness& h, const Json& a) {
        // The recorder keeps the events of earlier launches, so the wait has to be for one more
        // than there were, or an old event would end it at once.
        const auto before = h.recorder().events_named(GAME_TERMINATED_EVENT).size();
        auto r = h.call("launch_game", a);
        // A refused launch starts no game, so there would be no end to wait for.
        if (r.ok()) {
            EXPECT_TRUE(h.recorder().wait_for_event(GAME_TERMINATED_EVENT, before + 1));
        }
        return r;
    }
    std::vector<std::string> game_args() const {
        auto lines = test::read_lines(record_);
        // The first line is the game's folder, the arguments follow one per line. Erasing from an
        // empty list would be undefined, hence the check.
        if (!lines.empty()) lines.erase(lines.begin());
        return lines;
    }
    std::string game_folder() const {
        auto lines = test::read_lines(record_);
        return lines.empty() ? "" : lines.front();
    }

    // Must stay the first member: the paths below are built from it in order of declaration, and
    // it is destroyed after them. The blanks in the folder names carry through to the paths of the
    // game and the tool.
    test::TempFolder folder_{"kestran launch"};
    fs::path install_ = folder_ / "Install Folder";
    // The launcher's texts use the system's separator, so the path is brought into that form for
    // comparing.
    fs::path exe_ = (install_ / "Kestran/Binaries/Win64/Kestran.exe").make_preferred();
    fs::path tool_ = folder_ / "tools/fake netsh";
    fs::path netsh_record_ = folder_ / "netsh.txt";
    fs::path record_ = folder_ / "game.txt";
    // Set while the fixture is built, so that a launched game inherits it.
    test::ScopedEnvironment game_record_{"KESTRAN_GAME_RECORD", path_to_utf8_lossy(record_)};
    // Optional because it can be set only once the tool is written, and it stays empty on Windows.
    std::optional<test::ScopedEnvironment> firewall_tool_;
};

TEST_F(LaunchGame, StartsTheGameWithItsArgumentsFolderAndFirewallRules) {
    Harness h;
    // The code with blanks must arrive as one argument, and the directory URL keeps both trailing
    // slashes: it is handed over as given.
    auto r = launch_and_wait(h, args({{"exchangeCode", "one time code"},
                                      {"stateNonce", "st4te"},
                                      {"serverIp", "10.1.2.3"},
                                      {"directoryUrl", "http://dir.example.test:8080//"}}));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r.value().is_null());
    EXPECT_EQ(game_args(),
              (std::vector<std::string>{"-launcher_code=one time code", "-state=st4te",
                                        "-epiclocale=ru", "-serverip=10.1.2.3",
                                        "-KestranDirectory=http://dir.example.test:8080//"}));
    // The game starts in the folder of its executable, not in that of the launcher.
    EXPECT_EQ(game_folder(), path_to_utf8_lossy(exe_.parent_path()));

#ifndef _WIN32
    // Windows runs the system folder's netsh; the platform's Windows tests check its runs.
    std::vector<std::string> expected_netsh;
    // The expectation comes from the platform's own list, so this checks that each run happens
    // once and in order, not what the rules say.
    for (const auto& run : firewall_rule_runs(path_to_utf8_lossy(exe_))) {
        expected_netsh.push_back(test::recorded_line(run));
    }
    EXPECT_EQ(test::read_lines(netsh_record_), expected_netsh);
#endif

    // The end of the game is handled in the background; the whole log may be compared only when
    // that work is done.
    h.runtime().wait_idle();
    // The page hears of the start before the window hides, and the window is back in front before
    // the page hears of the end.
    EXPECT_EQ(h.recorder().log(), (std::vector<std::string>{
                                      "event:game-launched", "window:hide:main", "window:show:main",
                                      "window:set_focus:main", "event:game-terminated"}));
    const auto events = h.recorder().events();
    EXPECT_TRUE(events[0].payload.is_null());
    // Window actions are in the log but not among the events, so the fifth log entry is the second
    // event.
    EXPECT_EQ(json_to_string(events[1].payload), "{\"exit_code\":0}");
}

// Hiding is the default, and null means the same as leaving the argument out. With false the
// window is neither hidden nor shown nor focused.
TEST_F(LaunchGame, HideWindowDecidesWhetherTheWindowGoesAndComesBack) {
    const std::vector<std::string> hidden = {"event:game-launched", "window:hide:main",
                                             "window:show:main", "window:set_focus:main",
                                             "event:game-terminated"};
    const std::vector<std::string> untouched = {"event:game-launched", "event:game-terminated"};
    const struct {
        Json extra;
        // A reference to one of the two lists above, which outlive the table.
        const std::vector<std::string>& log;
    } cases[] = {
        {Json::object(), hidden},
        {{{"hideWindow", nullptr}}, hidden},
        {{{"hideWindow", true}}, hidden},
        {{{"hideWindow", false}}, untouched},
    };
    Harness h;
    for (const auto& c : cases) {
        // One harness serves all cases, so the log of the case before must go first.
        h.recorder().clear();
        auto r = launch_and_wait(h, args(c.extra));
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_TRUE(r.value().is_null());
        h.runtime().wait_idle();
        EXPECT_EQ(h.recorder().log(), c.log) << c.extra.dump();
        EXPECT_EQ(json_to_string(h.recorder().events_named(GAME_TERMINATED_EVENT).back().payload),
                  "{\"exit_code\":0}");
    }
}

// Null and empty texts count as not given, but a single blank is passed on untrimmed. Without a
// server address its argument is left out, while the directory argument falls back to the default
// and is there in each case.
TEST_F(LaunchGame, OptionalArgumentsTable) {
    const std::string default_dir = "-KestranDirectory=" + std::string(DEFAULT_DIRECTORY_URL);
    const struct {
        Json extra;
        std::vector<std::string> tail;  // after the three fixed arguments
    } cases[] = {
        {Json::object(), {default_dir}},
        {{{"serverIp", nullptr}, {"directoryUrl", nullptr}}, {default_dir}},
        {{{"serverIp", ""}, {"directoryUrl", ""}}, {default_dir}},
        {{{"serverIp", " "}}, {"-serverip= ", default_dir}},
        {{{"directoryUrl", " "}}, {"-KestranDirectory= "}},
        {{{"serverIp", "host:7777"}, {"directoryUrl", "x"}},
         {"-serverip=host:7777", "-KestranDirectory=x"}},
    };
    Harness h;
    for (const auto& c : cases) {
        auto r = launch_and_wait(h, args(c.extra));
        ASSERT_TRUE(r.ok()) << r.error();
        std::vector<std::string> expected = {"-launcher_code=code", "-state=nonce",
                                             "-epiclocale=ru"};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        // Compares the whole record, so arguments left from the launch before would show.
        EXPECT_EQ(game_args(), expected) << c.extra.dump();
    }
    EXPECT_EQ(DEFAULT_DIRECTORY_URL, "http://127.0.0.1:8080");
}

TEST_F(LaunchGame, MaintenanceRefusesBeforeAnythingRuns) {
    Harness h;
    ASSERT_TRUE(h.call("set_maintenance_flag", {{"active", true}}).ok());
    auto r = h.call("launch_game", args());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "maintenance mode active");
    h.runtime().wait_idle();
    // Neither record exists, so the refusal came before the firewall step as well as before the
    // game.
    EXPECT_FALSE(fs::exists(netsh_record_));
    EXPECT_FALSE(fs::exists(record_));
    EXPECT_TRUE(h.recorder().log().empty());

    // The same harness launches once the flag is cleared: the refusal left nothing behind.
    ASSERT_TRUE(h.call("set_maintenance_flag", {{"active", false}}).ok());
    EXPECT_TRUE(launch_and_wait(h, args()).ok());
}

TEST_F(LaunchGame, PoisonedStateLockFails) {
    Harness h;
    // The launch has to read the maintenance flag; when the lock fails it gives up instead of
    // taking the flag as off.
    h.state().poison();
    auto r = h.call("launch_game", args());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "poisoned lock: another task failed inside");
    EXPECT_FALSE(fs::exists(netsh_record_));
}

TEST_F(LaunchGame, ExecutableNotFound) {
    Harness h;
    // The empty relative part joins to the install folder itself, which is a folder.
    auto empty = h.call("launch_game", args({{"executableRelPath", ""}}));
    ASSERT_FALSE(empty.ok());
    // An empty path is not replaced by the default one. The join leaves a trailing separator, and
    // the folder exists, so existence alone is not enough to pass.
    EXPECT_EQ(empty.error(), "executable not found: " + native(path_to_utf8_lossy(install_) + "/"));

    // This folder is never created, and the message shows the default relative path that was
    // tried.
    const auto other = folder_ / "Other Install";
    auto missing = h.call("launch_game", args({{"installPath", path_to_utf8_lossy(other)}}));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(),
              "executable not found: " +
                  native(path_to_utf8_lossy(other) + "/Kestran/Binaries/Win64/Kestran.exe"));

    // Links cannot be made everywhere, so this part runs only where they work.
    if (test::symbolic_links_visible(folder_.path())) {
        fs::remove(exe_);
        // The link itself is there but its target is not, so the check has to follow links to
        // notice.
        test::make_symlink(install_ / "gone.exe", exe_, false);
        auto dangling = h.call("launch_game", args());
        ASSERT_FALSE(dangling.ok());
        EXPECT_EQ(dangling.error(), "executable not found: " + path_to_utf8_lossy(exe_));
    }

    h.runtime().wait_idle();
    EXPECT_FALSE(fs::exists(netsh_record_));
    EXPECT_TRUE(h.recorder().log().empty());
}

TEST_F(LaunchGame, OwnRelativeExecutablePath) {
    Harness h;
    const auto own = (install_ / "Game/Bin/run game.exe").make_preferred();
    place_game(own);
    auto r = launch_and_wait(h, args({{"executableRelPath", "Game/Bin/run game.exe"}}));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(game_folder(), path_to_utf8_lossy(own.parent_path()));
#ifndef _WIN32
    // The firewall rules follow the executable that was launched.
    EXPECT_NE(test::read_file(netsh_record_).find("program=" + path_to_utf8_lossy(own) + "|"),
              std::string::npos);
#endif

    // Names the same existing file, yet is refused: dot parts in the relative path are not folded
    // away to make it acceptable.
    r = launch_and_wait(h, args({{"executableRelPath", "./Game/Bin/../Bin/run game.exe"}}));
    EXPECT_FALSE(r.ok());
}

TEST_F(LaunchGame, ExecutablesOutsideTheInstallFolderAreRefused) {
    // Existing programs outside the folder: the manifest may not point at them.
    const auto outside = folder_ / "Elsewhere/game.exe";
    // A real program is placed there, so the refusals below cannot come from a missing file.
    place_game(outside);
    Harness h;
    // Three ways out: an absolute path, which replaces the install folder when joined, a leading
    // "..", and one hidden behind a folder. In the last, the first ".." cancels Kestran and the
    // second leaves the install folder. The message shows the joined path unfolded.
    const struct {
        std::string rel;
        std::string shown;
    } cases[] = {
        {path_to_utf8_lossy(outside), path_to_utf8_lossy(outside)},
        {"../Elsewhere/game.exe", path_to_utf8_lossy(install_) + "/../Elsewhere/game.exe"},
        {"Kestran/../../Elsewhere/game.exe",
         path_to_utf8_lossy(install_) + "/Kestran/../../Elsewhere/game.exe"},
    };
    for (const auto& c : cases) {
        auto r = h.call("launch_game", args({{"executableRelPath", c.rel}}));
        ASSERT_FALSE(r.ok()) << c.rel;
        EXPECT_EQ(r.error(), "executable not found: " + native(c.shown));
    }
    // Waits for background work first, so that a late start could not slip past the checks.
    h.runtime().wait_idle();
    EXPECT_FALSE(fs::exists(netsh_record_));
    EXPECT_FALSE(fs::exists(record_));
    EXPECT_TRUE(h.recorder().log().empty());
}

TEST_F(LaunchGame, ExitCodesReachThePage) {
    const struct {
        std::string code_file;  // what the stand-in exits with
        std::string payload;
    } cases[] = {
        {"0", "{\"exit_code\":0}"},
        {"42", "{\"exit_code\":42}"},
        {"255", "{\"exit_code\":255}"},
    };
    Harness h;
    for (const auto& c : cases) {
        set_exit_code(c.code_file);
        ASSERT_TRUE(launch_and_wait(h, args()).ok());
        // Events pile up over the cases, so the newest one belongs to this launch.
        EXPECT_EQ(json_to_string(h.recorder().events_named(GAME_TERMINATED_EVENT).back().payload),
                  c.payload);
    }
}

#ifndef _WIN32
// Signals are POSIX.
TEST_F(LaunchGame, DeathBySignalIsANegativeCode) {
    test::write_file(exe_.parent_path() / "crash", "");
    Harness h;
    ASSERT_TRUE(launch_and_wait(h, args()).ok());
    EXPECT_EQ(json_to_string(h.recorder().events_named(GAME_TERMINATED_EVENT).back().payload),
              "{\"exit_code\":-11}");
}
#endif

TEST_F(LaunchGame, TwoRunningGamesEachReportOnce) {
    // Must be there before the launches, or a game could end before the checks. Plain calls are
    // used below because launch_and_wait would wait for an end that cannot come yet.
    test::write_file(exe_.parent_path() / "hold", "");
    Harness h;
    // The replies come while both games still run.
    ASSERT_TRUE(h.call("launch_game", args()).ok());
    // A second launch is accepted while the first game runs.
    ASSERT_TRUE(h.call("launch_game", args()).ok());
    EXPECT_EQ(h.recorder().events_named(GAME_LAUNCHED_EVENT).size(), 2u);
    EXPECT_TRUE(h.recorder().events_named(GAME_TERMINATED_EVENT).empty());

    // Both games run from this folder, so removing one file lets both end.
    fs::remove(exe_.parent_path() / "hold");
    h.runtime().wait_idle();
    EXPECT_EQ(h.recorder().events_named(GAME_TERMINATED_EVENT).size(), 2u);
#ifndef _WIN32
    // Three firewall runs for each launch; the second launch does not skip them.
    EXPECT_EQ(test::read_lines(netsh_record_).size(), 6u);
#endif
}

#ifndef _WIN32
// Execute permission is POSIX.
TEST_F(LaunchGame, SpawnFailureAfterTheFirewallStep) {
    // The file still exists and passes the executable check, so the failure comes from starting
    // it.
    fs::permissions(exe_, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::remove);
    Harness h;
    auto r = h.call("launch_game", args());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "spawn failed: Permission denied (os error 13)");
    h.runtime().wait_idle();
    // The rules are set before the start is tried, so all three runs are recorded although no game
    // ran.
    EXPECT_EQ(test::read_lines(netsh_record_).size(), 3u);
    // No launch event and no hidden window: both wait for a successful start.
    EXPECT_TRUE(h.recorder().log().empty());
}
#endif

TEST_F(LaunchGame, ArgumentErrorsComeFirst) {
    Harness h;
    // With maintenance on, a launch with good arguments would fail with the maintenance error.
    // Getting the argument errors instead proves that arguments are read first.
    ASSERT_TRUE(h.call("set_maintenance_flag", {{"active", true}}).ok());
    // Written out by hand because args() would fill in the install path.
    auto missing = h.call("launch_game", {{"exchangeCode", "c"}, {"stateNonce", "n"}});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(),
              "invalid args `installPath` for command `launch_game`: command launch_game missing "
              "required key installPath");
    auto wrong = h.call("launch_game", args({{"serverIp", 5}}));
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error(),
              "invalid args `serverIp` for command `launch_game`: invalid type: integer `5`, "
              "expected a string");
    // The text "false" is not read as a boolean, and it is an error rather than the default.
    auto not_boolean = h.call("launch_game", args({{"hideWindow", "false"}}));
    ASSERT_FALSE(not_boolean.ok());
    EXPECT_EQ(not_boolean.error(),
              "invalid args `hideWindow` for command `launch_game`: invalid type: string "
              "\"false\", expected a boolean");
}

}  // namespace
}  // namespace kestran
