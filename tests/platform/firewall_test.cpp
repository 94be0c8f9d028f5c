/*
 * Checks the firewall step with a shell script in place of the real tool: first the argument lists
 * that firewall_rule_runs builds, then what ensure_firewall_rules starts with them. The fixture
 * puts the script's path in the environment setting that firewall_program reads, and the script
 * appends a line per run to a record file. The tests learn what ran from that file alone, so a
 * record that does not exist means the tool was not started.
 */
#include "platform/firewall.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "support/temp_folder.h"

namespace kestran {
namespace {

using test::recorded_line;

// One inner list per run of the tool, one element per argument. netsh adds a further rule of the
// same name rather than replacing the old one, so the delete has to come first.
std::vector<std::vector<std::string>> expected_runs(const std::string& exe) {
    return {
        {"advfirewall", "firewall", "delete", "rule", "name=KESTRAN Game", "program=" + exe},
        {"advfirewall", "firewall", "add", "rule", "name=KESTRAN Game", "dir=in", "action=allow",
         "program=" + exe, "enable=yes", "profile=any"},
        {"advfirewall", "firewall", "add", "rule", "name=KESTRAN Game", "dir=out", "action=allow",
         "program=" + exe, "enable=yes", "profile=any"},
    };
}

TEST(FirewallRuleRuns, DeleteThenInboundThenOutbound) {
    const std::string exe = "C:\\Games\\KESTRAN\\Kestran\\Binaries\\Win64\\Kestran.exe";
    EXPECT_EQ(firewall_rule_runs(exe), expected_runs(exe));
}

// Points the tool setting at a recording stand-in for the test's duration.
class FirewallRun : public ::testing::Test {
  protected:
    void SetUp() override {
        test::write_recording_tool(tool_, record_);
        ::setenv(FIREWALL_PROGRAM_ENV, tool_.c_str(), 1);
    }
    void TearDown() override { ::unsetenv(FIREWALL_PROGRAM_ENV); }

    // Members are initialised in declaration order, so the folder must stand before the two paths
    // built from it.
    test::TempFolder folder_{"kestran firewall"};
    std::filesystem::path tool_ = folder_ / "fake netsh";
    std::filesystem::path record_ = folder_ / "record.txt";
};

TEST_F(FirewallRun, RunsTheThreeListsInOrderForAPathWithSpaces) {
    const auto exe = folder_ / "Install Dir/Kestran/Binaries/Win64/Kestran.exe";
    test::write_file(exe, "");
    ensure_firewall_rules(exe);

    std::vector<std::string> expected;
    for (const auto& run : expected_runs(exe.string())) expected.push_back(recorded_line(run));
    EXPECT_EQ(test::read_lines(record_), expected);
}

TEST_F(FirewallRun, NothingRunsForAMissingOrUnfitExecutable) {
    ensure_firewall_rules(folder_ / "missing.exe");
    ensure_firewall_rules(folder_.path());  // a folder
    // The target is not created, so the link exists but leads to no file.
    std::filesystem::create_symlink(folder_ / "gone.exe", folder_ / "dangling.exe");
    ensure_firewall_rules(folder_ / "dangling.exe");
    EXPECT_FALSE(std::filesystem::exists(record_));
}

TEST_F(FirewallRun, FollowsALinkToAFile) {
    test::write_file(folder_ / "real.exe", "");
    std::filesystem::create_symlink(folder_ / "real.exe", folder_ / "link.exe");
    ensure_firewall_rules(folder_ / "link.exe");
    // Three lines are the delete and the two adds, so the link was accepted as an executable.
    EXPECT_EQ(test::read_lines(record_).size(), 3u);
}

TEST_F(FirewallRun, FailingOrMissingToolIsIgnored) {
    const auto exe = folder_ / "game.exe";
    test::write_file(exe, "");
    // Every run fails; all three are still made.
    test::write_script(tool_, "echo x >> '" + record_.string() + "'\nexit 1\n");
    ensure_firewall_rules(exe);
    EXPECT_EQ(test::read_lines(record_).size(), 3u);

    ::setenv(FIREWALL_PROGRAM_ENV, (folder_ / "no such tool").c_str(), 1);
    // Here the start itself fails, where above the tool ran and returned 1; the test passes as
    // long as no exception escapes.
    ensure_firewall_rules(exe);  // returns without fault
}

TEST_F(FirewallRun, AnEmptySettingMeansNoFirewallStep) {
    ::setenv(FIREWALL_PROGRAM_ENV, "", 1);
    // A setting that is present but empty yields no program, so even an executable that exists
    // leads to no run.
    EXPECT_FALSE(firewall_program());
    const auto exe = folder_ / "game.exe";
    test::write_file(exe, "");
    ensure_firewall_rules(exe);
    EXPECT_FALSE(std::filesystem::exists(record_));
}

}  // namespace
}  // namespace kestran
