// The install helper's one-line report to the launcher, and the failure texts a player sees.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/installer_handoff.h"

namespace kestran::platform {
namespace {

using Kind = HandoffReport::Kind;

TEST(InstallerHandoff, ReportsTravelAsOneLine) {
    // A default report carries nothing but its kind, so the line is the bare word.
    EXPECT_EQ(handoff_line({}), "end\n");
    EXPECT_EQ(handoff_line({Kind::failed, 1603, ""}), "failed 1603\n");
    // The message is trimmed at both ends, and each line-break character inside it becomes a
    // blank, which keeps the report on one line: the \r\n after "version" turns into the two
    // spaces expected here.
    EXPECT_EQ(handoff_line({Kind::failed, 1603, " A newer version\r\nis installed. \n"}),
              "failed 1603 A newer version  is installed.\n");

    for (const HandoffReport& report :
         {HandoffReport{}, HandoffReport{Kind::failed, 1602, ""},
          HandoffReport{Kind::failed, 1603,
                        "Error 1925. You do not have sufficient privileges."}}) {
        // These messages have no line breaks or outer blanks, so they come back unchanged; the one
        // above would return in its flattened form.
        auto back = parse_handoff_output(handoff_line(report));
        ASSERT_TRUE(back) << handoff_line(report);
        EXPECT_EQ(back->kind, report.kind);
        EXPECT_EQ(back->code, report.code);
        EXPECT_EQ(back->message, report.message);
    }
}

// The text must be exactly one line that ends in its newline: "end" without it may have been cut
// short, and a second line voids the first. The code must be digits only, which rules out "12x"
// and "-1", and 99999999999 is more than a 32-bit unsigned number holds.
TEST(InstallerHandoff, AnythingButOneWholeReportIsNoReport) {
    // A helper that died while writing, wrote twice, or is not our helper.
    for (const std::string output :
         {"", "end", "end\nend\n", "failed\n", "failed \n", "failed x\n", "failed 12x\n",
          "failed -1\n", "failed 1603\nend\n", "ok\n", "failed 99999999999 big\n"})
        EXPECT_FALSE(parse_handoff_output(output)) << output;
}

TEST(InstallerHandoff, FailuresReadAsTheirReasonAndCode) {
    struct Case {
        unsigned code;
        std::string message;
        std::string text;
    };
    // For 1602 the fixed text wins over the installer's message. For 1603 the message is used when
    // it holds more than blanks, as in the fourth row, and a general text stands in for it
    // otherwise, as in the fifth.
    const std::vector<Case> cases = {
        // A declined elevation prompt, from the installer or from the system.
        {1602, "User cancelled installation.",
         "the installation was cancelled (installer error 1602)"},
        {1223, "", "the installation was cancelled (installer error 1223)"},
        {1618, "",
         "another installation is in progress; try again once it has finished (installer error "
         "1618)"},
        {1603, "A newer version of KESTRAN Launcher is already installed.",
         "A newer version of KESTRAN Launcher is already installed. (installer error 1603)"},
        {1603, "  ", "the installation failed (installer error 1603)"},
        {1620, "", "Windows Installer could not open the update package (installer error 1620)"},
        {1619, "", "Windows Installer could not open the update package (installer error 1619)"},
        {1625, "", "the system's policy forbids this installation (installer error 1625)"},
        {1638, "", "another version of the launcher is already installed (installer error 1638)"},
        {1601, "", "the installer failed (installer error 1601)"},
    };
    for (const auto& c : cases) EXPECT_EQ(installer_failure_text(c.code, c.message), c.text);

    // 3010 and 1641 are Windows Installer's codes for an installation that worked but needs a
    // restart or has begun one, so they count as success beside 0.
    for (unsigned code : {0u, 3010u, 1641u}) EXPECT_TRUE(installer_succeeded(code)) << code;
    for (unsigned code : {1602u, 1603u, 1u}) EXPECT_FALSE(installer_succeeded(code)) << code;
}

}  // namespace
}  // namespace kestran::platform
