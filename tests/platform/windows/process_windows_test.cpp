#include <windows.h>

#include <gtest/gtest.h>

#include "child_process.h"
#include "legacy_uninstall/legacy_uninstall.h"
#include "platform/captured_process.h"
#include "platform/firewall.h"
#include "platform/io_error.h"
#include "platform/path_text.h"
#include "platform/powershell.h"
#include "platform/process.h"
#include "platform/quoting_cases.h"

namespace kestran {
namespace {

namespace fs = std::filesystem;

class WindowsProcess : public ::testing::Test {
  protected:
    // The variables belong to the whole test process, and TearDown clears only the record's.
    // Setting the other two to empty text removes them, so an exit code or noise size left by an
    // earlier test has no effect.
    void SetUp() override {
        test::set_variable(L"KESTRAN_CHILD_RECORD", record.wstring());
        test::set_variable(L"KESTRAN_CHILD_EXIT", L"");
        test::set_variable(L"KESTRAN_CHILD_NOISE", L"");
    }
    void TearDown() override { test::set_variable(L"KESTRAN_CHILD_RECORD", L""); }

    test::TempFolder folder{"kestran process"};
    fs::path record = folder / "record.txt";
};

TEST_F(WindowsProcess, ChildGetsEveryArgumentInItsWorkingFolder) {
    // All cases travel in one command line, so an argument quoted wrongly can also shift or merge
    // the ones after it.
    const std::vector<std::string>& args = QUOTING_CASES;
    const fs::path work = folder.path() / L"work dir Кестран";
    fs::create_directories(work);
    // The program's own folder has a space in it too.
    const fs::path program = folder.path() / L"bin dir" / L"child.exe";
    fs::create_directories(program.parent_path());
    fs::copy_file(test::child_program(), program);

    auto child = spawn_process({program, args, work});
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(child->wait(), 0);
    const auto runs = test::read_child_runs(record);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].cwd, path_to_utf8_lossy(work));
    EXPECT_EQ(runs[0].args, args);
}

// Windows keeps an exit code as 32 unsigned bits, and both ways of running a child read them as
// signed: 0xC0000005 is 3221225477, and less 4294967296 that gives -1073741819.
TEST_F(WindowsProcess, ExitCodesReadAsSigned32Bits) {
    const struct {
        const wchar_t* told;
        std::int32_t read;
    } cases[] = {{L"0", 0}, {L"3", 3}, {L"0xC0000005", -1073741819}, {L"0xFFFFFFFF", -1}};
    for (const auto& c : cases) {
        test::set_variable(L"KESTRAN_CHILD_EXIT", c.told);
        auto child = spawn_process({test::child_program(), {}, std::nullopt});
        ASSERT_TRUE(child) << child.error();
        EXPECT_EQ(child->wait(), c.read);
        // A second wait has nothing left to wait for.
        EXPECT_EQ(child->wait(), WAIT_FAILED_EXIT_CODE);

        // This starts a second child, which inherits the same exit setting as the first.
        auto captured = platform::run_captured_process(test::child_program(), {});
        ASSERT_TRUE(captured) << captured.error();
        EXPECT_EQ(captured->exit_code, c.read);
    }
}

TEST_F(WindowsProcess, FailuresCarryTheWindowsErrorText) {
    const std::string not_found = io_error_text(ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(not_found.ends_with(" (os error 2)")) << not_found;
    EXPECT_FALSE(not_found.starts_with("OS Error")) << not_found;

    auto missing = spawn_process({folder / "missing.exe", {}, std::nullopt});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), not_found);
    auto captured = platform::run_captured_process(folder / "missing.exe", {"x"});
    ASSERT_FALSE(captured);
    EXPECT_EQ(captured.error(), not_found);

    auto no_folder = spawn_process({test::child_program(), {}, folder / "no such folder"});
    ASSERT_FALSE(no_folder);
    EXPECT_TRUE(no_folder.error().ends_with(")")) << no_folder.error();
    // The first and the last place of the suffix are the same, so it was added exactly once; which
    // error number Windows gives here is left open.
    EXPECT_EQ(no_folder.error().find("(os error "), no_folder.error().rfind("(os error "));
}

TEST_F(WindowsProcess, CapturedProcessDrainsBothPipes) {
    // Far more than a pipe holds on either stream: a child writing one while we block on the
    // other would stall.
    test::set_variable(L"KESTRAN_CHILD_NOISE", L"1000000");
    // A code other than 0 does not make the call fail: the code and both outputs come back
    // together.
    test::set_variable(L"KESTRAN_CHILD_EXIT", L"7");
    auto captured = platform::run_captured_process(test::child_program(), {"a b", ""});
    ASSERT_TRUE(captured) << captured.error();
    EXPECT_EQ(captured->exit_code, 7);
    // The child starts each stream with a prefix of its own, so swapped or mixed pipes would show.
    EXPECT_EQ(captured->out, "out:" + std::string(1000000, 'x'));
    EXPECT_EQ(captured->err, "err:" + std::string(1000000, 'x'));
    const auto runs = test::read_child_runs(record);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].args, (std::vector<std::string>{"a b", ""}));
}

// The system folder's own tools, replaced by the recording stand-in: in the build's prefix
// before the tests start (place_standins.sh), since other tests run them meanwhile and a running
// program cannot be written over; a private prefix gets it here.
class SystemTools : public WindowsProcess {
  protected:
    static void place(const fs::path& where) {
        // Compares the contents and not just whether the file exists, since the system folder can
        // hold a different tool under that name.
        if (test::read_file(where) == test::read_file(test::child_program())) return;
        fs::create_directories(where.parent_path());
        fs::copy_file(test::child_program(), where, fs::copy_options::overwrite_existing);
    }
    static fs::path system_folder() {
        wchar_t buffer[MAX_PATH];
        const UINT length = ::GetSystemDirectoryW(buffer, MAX_PATH);
        // On success the returned length leaves out the terminating null, so it is the length of
        // the text.
        return fs::path(std::wstring(buffer, length));
    }
};

TEST_F(SystemTools, FirewallRulesRunNetshFromTheSystemFolder) {
    const auto tool = firewall_program();
    ASSERT_TRUE(tool);
    EXPECT_EQ(*tool, system_folder() / L"netsh.exe");
    place(*tool);

    const fs::path game = folder.path() / L"Game Client" / L"Kestran.exe";
    // The rules need only a path that leads to a file, so any content will do.
    test::write_file(game, "not really a program");
    ensure_firewall_rules(game);
    const std::string program = "program=" + path_to_utf8_lossy(game);
    const auto runs = test::read_child_runs(record);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].args, (std::vector<std::string>{"advfirewall", "firewall", "delete", "rule",
                                                      "name=KESTRAN Game", program}));
    for (const char* dir : {"dir=in", "dir=out"}) {
        // The character at index 4 is the first after "dir=": the i of "in" picks run 1 and the o
        // of "out" picks run 2, as run 0 is the delete checked above.
        EXPECT_EQ(
            runs[dir[4] == 'i' ? 1 : 2].args,
            (std::vector<std::string>{"advfirewall", "firewall", "add", "rule", "name=KESTRAN Game",
                                      dir, "action=allow", program, "enable=yes", "profile=any"}));
    }
}

// Needs a display (the console windows of Wine are X windows): ctest runs it on one.
TEST_F(SystemTools, FirewallRunsOpenNoConsoleWindow) {
    // No console of our own, as the launcher has none: a console program started plainly
    // gets a new console, with a window.
    ::FreeConsole();
    // A control run. If even a plainly started child has no window, the check at the end would
    // pass without showing anything, so the test is skipped in that case.
    auto plain = spawn_process({test::child_program(), {"plain"}, std::nullopt});
    ASSERT_TRUE(plain) << plain.error();
    // The record is complete only once the child has ended, so wait before reading it.
    plain->wait();
    const auto control = test::read_child_runs(record);
    ASSERT_EQ(control.size(), 1u);
    if (!control[0].console) GTEST_SKIP() << "no console windows here: no display";
    // Drops the control run's entry, which would otherwise be counted with the three firewall
    // runs.
    fs::remove(record);

    const auto tool = firewall_program();
    ASSERT_TRUE(tool);
    place(*tool);
    const fs::path game = folder.path() / L"Kestran.exe";
    test::write_file(game, "not really a program");

    ensure_firewall_rules(game);
    const auto runs = test::read_child_runs(record);
    ASSERT_EQ(runs.size(), 3u);
    for (const auto& run : runs) EXPECT_FALSE(run.console);
}

TEST_F(SystemTools, LegacyScriptRunsPowerShellFromTheSystemFolder) {
    auto program = platform::powershell_program();
    ASSERT_TRUE(program) << program.error();
    EXPECT_EQ(*program, system_folder() / L"WindowsPowerShell" / L"v1.0" / L"powershell.exe");
    place(*program);

    // Mixes both kinds of quotes with a backslash at the very end, which would escape the closing
    // quote of the argument if it were not doubled.
    const std::string script = "$x = 'a \"b\" c'; Write-Output \"+3\" \\";
    // With the variable set to 0 the child still writes its two prefixes and nothing after them,
    // so the whole output is "out:".
    test::set_variable(L"KESTRAN_CHILD_NOISE", L"0");
    auto output = run_powershell(script);
    ASSERT_TRUE(output) << output.error();
    EXPECT_EQ(*output, "out:");
    // Read before the next run, which appends an entry of its own.
    const auto runs = test::read_child_runs(record);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].args,
              (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy",
                                        "Bypass", "-Command", script}));

    // Exit code 1 turns the result into an error whose text ends with what the child wrote to
    // standard error, here just the prefix.
    test::set_variable(L"KESTRAN_CHILD_EXIT", L"1");
    auto failed = run_powershell(script);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().ends_with("err:")) << failed.error();
}

}  // namespace
}  // namespace kestran
