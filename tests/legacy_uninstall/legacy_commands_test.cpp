// The two commands end to end, with a fake PowerShell that records what it was given.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/harness.h"
#include "legacy_uninstall/legacy_uninstall.h"
#include "platform/powershell.h"

namespace kestran {
namespace {

namespace fs = std::filesystem;

// Sends the detect and uninstall commands through the test harness while a fake program, steered
// by environment variables, stands in for PowerShell. SetUp gives each test a new folder and names
// the fake; answer then sets the output, error text and exit code, and call runs a command. The
// arguments come back through the record file, so a missing file shows that no program ran. The
// environment is shared by the whole process, so it must be set before call, and before a test
// starts threads.
class LegacyCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/kestran-legacy-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        record_ = dir_ / "args";
        ::setenv(platform::POWERSHELL_PROGRAM_ENV, KESTRAN_FAKE_POWERSHELL, 1);
        ::setenv("FAKE_PS_RECORD", record_.c_str(), 1);
        // Variables outlive the test that set them: without this, the flood set by one test would
        // still be on in the next.
        for (const char* name :
             {"FAKE_PS_STDOUT", "FAKE_PS_STDERR", "FAKE_PS_EXIT", "FAKE_PS_FLOOD"}) {
            ::unsetenv(name);
        }
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Sets all three variables each time, so a plain answer("7") also clears an earlier exit code
    // and error text.
    static void answer(const std::string& out, int exit_code = 0, const std::string& err = "") {
        ::setenv("FAKE_PS_STDOUT", out.c_str(), 1);
        ::setenv("FAKE_PS_STDERR", err.c_str(), 1);
        ::setenv("FAKE_PS_EXIT", std::to_string(exit_code).c_str(), 1);
    }

    // Splits the record at NUL bytes, which no argument can contain, so spaces and newlines inside
    // the script survive. A closing NUL adds no empty argument, and a missing file gives an empty
    // list.
    std::vector<std::string> recorded_arguments() const {
        std::ifstream in(record_, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        std::vector<std::string> args;
        std::string arg;
        while (std::getline(all, arg, '\0')) args.push_back(arg);
        return args;
    }

    test::CallResult call(const std::string& name, const std::string& version = "1.0.0") {
        return harness_.call(name, Json{{"currentVersion", version}});
    }

    test::Harness harness_;
    fs::path dir_;
    fs::path record_;
};

TEST_F(LegacyCommands, FakeReceivesTheSixArgumentsWithTheScriptOfEachMode) {
    answer("0");
    for (const bool count_only : {true, false}) {
        auto r = call(count_only ? "detect_legacy_launcher" : "uninstall_legacy_launcher", "2.0'b");
        ASSERT_TRUE(r.ok()) << r.error();
        const std::vector<std::string> expected = {
            "-NoProfile", "-NonInteractive", "-ExecutionPolicy",
            "Bypass",     "-Command",        build_legacy_script("2.0'b", count_only)};
        // The second pass expects six arguments again, not twelve, so the record must hold the
        // latest run alone.
        EXPECT_EQ(recorded_arguments(), expected);
    }
}

TEST_F(LegacyCommands, RepliesCarryTheCountAndItsDetail) {
    answer("2\r\n");
    auto detect = call("detect_legacy_launcher");
    ASSERT_TRUE(detect.ok()) << detect.error();
    // Comparing the serialized text also pins the member order and rules out extra members.
    EXPECT_EQ(json_to_string(detect.value()), R"({"found_count":2,"detail":"found_2"})");
    auto removed = call("uninstall_legacy_launcher");
    ASSERT_TRUE(removed.ok()) << removed.error();
    EXPECT_EQ(json_to_string(removed.value()),
              R"({"attempted":true,"removed_count":2,"detail":"removed_2"})");

    // Empty output is a success with count zero, and the detail then has its own wording instead
    // of "found_0" or "removed_0".
    answer("");
    EXPECT_EQ(json_to_string(call("detect_legacy_launcher").value()),
              R"({"found_count":0,"detail":"nothing_found"})");
    EXPECT_EQ(json_to_string(call("uninstall_legacy_launcher").value()),
              R"({"attempted":true,"removed_count":0,"detail":"nothing_to_remove"})");
}

TEST_F(LegacyCommands, OutputThatIsNotACleanNumberCountsAsZero) {
    struct Case {
        std::string out;
        std::uint32_t count;
    };
    // The number may have a plus sign and white space around it. 4294967296 is one more than a
    // 32-bit unsigned count can hold, and it gives zero rather than the largest value.
    const std::vector<Case> cases = {
        {"2", 2},
        {" +2 \\n", 2},
        {"-1", 0},
        {"abc", 0},
        {"", 0},
        {"4294967296", 0},
        // Trimming takes Unicode white space too (U+3000, U+00A0).
        {"\\u3000\\u00a05\\u3000", 5},
    };
    for (const auto& c : cases) {
        answer(c.out);
        auto r = call("detect_legacy_launcher");
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r.value()["found_count"], c.count) << c.out;
    }
}

TEST_F(LegacyCommands, NonZeroExitIsTheScriptFailureWithItsStandardError) {
    // The exit code decides before the output does: the 3 is ignored. The byte 0xff is not valid
    // UTF-8, so the error carries U+FFFD (EF BF BD) in its place.
    answer("3", 1, "Access denied\\n\\xff");
    for (const char* name : {"detect_legacy_launcher", "uninstall_legacy_launcher"}) {
        auto r = call(name);
        // A call can end without a reply, so this is checked before the error is read.
        ASSERT_TRUE(r.reply);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "legacy launcher script failed: Access denied\n\xEF\xBF\xBD");
    }
}

TEST_F(LegacyCommands, ProgramThatCannotStartIsThePowershellError) {
    ::setenv(platform::POWERSHELL_PROGRAM_ENV, (dir_ / "no-such-powershell").c_str(), 1);
    // The variable now differs from what SetUp set, and the harness already exists: the program
    // has to be looked up at the call, not when the harness is built.
    auto r = call("detect_legacy_launcher");
    ASSERT_TRUE(r.reply);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "powershell: No such file or directory (os error 2)");

    // A file that is not executable fails at the start as well.
    const fs::path plain = dir_ / "plain";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // call. It is created without execute permission, hence error 13 and not 2.
    std::ofstream(plain) << "not a program";
    ::setenv(platform::POWERSHELL_PROGRAM_ENV, plain.c_str(), 1);
    r = call("uninstall_legacy_launcher");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "powershell: Permission denied (os error 13)");
}

TEST_F(LegacyCommands, WithoutAnyPowershellNothingIsFoundAndNothingRuns) {
    // Neither set here nor configured in the build: a system without the Uninstall entries.
    if (!std::string(KESTRAN_BUILD_POWERSHELL).empty()) GTEST_SKIP() << "the build names one";
    ::unsetenv(platform::POWERSHELL_PROGRAM_ENV);
    // No program named at all is a normal reply with zero, unlike a named program that fails to
    // start, which is an error.
    auto r = call("detect_legacy_launcher");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value(), (Json{{"found_count", 0}, {"detail", "nothing_found"}}));
    r = call("uninstall_legacy_launcher");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value()["removed_count"], 0);
    EXPECT_EQ(r.value()["detail"], "nothing_to_remove");
    EXPECT_FALSE(fs::exists(record_)) << "no program ran";
}

TEST_F(LegacyCommands, BothPipesAreDrainedWhileTheScriptRuns) {
    // Far more than a pipe holds on each stream: reading one after the other would stall.
    ::setenv("FAKE_PS_FLOOD", "4194304", 1);
    // A script blocked on a full pipe cannot exit, so a reader waiting for the other stream to end
    // would wait forever.
    answer("7");
    auto r = call("detect_legacy_launcher", "1.0");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value()["found_count"], 7);
}

TEST_F(LegacyCommands, MissingVersionIsTheArgumentError) {
    for (const char* name : {"detect_legacy_launcher", "uninstall_legacy_launcher"}) {
        // One case lacks the version and the other has a number where text is expected. The call
        // helper always sends a string, so the harness is used directly.
        for (const Json& args : {Json::object(), Json{{"currentVersion", 1}}}) {
            auto r = harness_.call(name, args);
            ASSERT_TRUE(r.reply);
            ASSERT_FALSE(r.ok());
            // rfind with position 0 tests for a prefix; the reason after the colon is left open.
            EXPECT_EQ(
                r.error().rfind(
                    "invalid args `currentVersion` for command `" + std::string(name) + "`: ", 0),
                0u)
                << r.error();
        }
    }
    // The arguments are refused before any program is started.
    EXPECT_FALSE(fs::exists(record_));
}

TEST_F(LegacyCommands, CallsAtTheSameTimeRunTheirOwnScripts) {
    answer("1");
    std::vector<std::thread> callers;
    // Sized before the threads start, so the vector never reallocates and each thread writes only
    // its own element. Odd indexes detect, even ones uninstall.
    std::vector<test::CallResult> results(4);
    for (std::size_t i = 0; i < results.size(); ++i) {
        callers.emplace_back([this, &results, i] {
            results[i] = call(i % 2 ? "detect_legacy_launcher" : "uninstall_legacy_launcher");
        });
    }
    for (auto& t : callers) t.join();
    for (const auto& r : results) {
        ASSERT_TRUE(r.ok()) << (r.reply ? r.error() : "no reply");
    }
}

}  // namespace
}  // namespace kestran
