/*
 * Tests the writing of Windows command lines mainly by reading them back: windows_command_line
 * joins a program and its arguments into one line, and the test parser must split that into the
 * same strings. Fixed examples hold the parser to the rules first, and further cases pin the exact
 * text written.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include "platform/quoting_cases.h"
#include "platform/windows_argv.h"

namespace kestran {
namespace {

using test::parse_windows_command_line;

// The documented examples of the parsing rules, so the round trip below checks against them
// and not against a parser that shares our mistakes.
TEST(WindowsArgv, ParsesTheDocumentedExamples) {
    // In the last row the doubled quote stands inside a quoted part, so it gives one literal quote
    // and the quoting goes on, making ab" c d a single argument.
    const struct {
        std::string line;
        std::vector<std::string> args;
    } cases[] = {
        {R"("a b c" d e)", {"a b c", "d", "e"}},
        {R"("ab\"c" "\\" d)", {"ab\"c", "\\", "d"}},
        {R"(a\\\b d"e f"g h)", {"a\\\\\\b", "de fg", "h"}},
        {R"(a\\\"b c d)", {"a\\\"b", "c", "d"}},
        {R"(a\\\\"b c" d e)", {"a\\\\b c", "d", "e"}},
        {R"(a"b"" c d)", {"ab\" c d"}},
    };
    for (const auto& c : cases) {
        auto argv = parse_windows_command_line("\"prog\" " + c.line);
        ASSERT_FALSE(argv.empty());
        EXPECT_EQ(argv[0], "prog");
        EXPECT_EQ(std::vector<std::string>(argv.begin() + 1, argv.end()), c.args) << c.line;
    }
}

TEST(WindowsCommandLine, EveryArgumentRoundTrips) {
    const std::vector<std::string>& cases = QUOTING_CASES;
    const std::string program = "C:\\Games\\KESTRAN Folder\\Kestran.exe";
    for (const auto& arg : cases) {
        const auto line = windows_command_line(program, {arg});
        ASSERT_TRUE(line) << arg;
        const auto argv = parse_windows_command_line(*line);
        ASSERT_EQ(argv.size(), 2u) << *line;
        EXPECT_EQ(argv[0], program);
        EXPECT_EQ(argv[1], arg) << *line;
    }
    // All of them at once: the separators hold between neighbours too.
    const auto line = windows_command_line(program, cases);
    ASSERT_TRUE(line);
    auto argv = parse_windows_command_line(*line);
    argv.erase(argv.begin());
    EXPECT_EQ(argv, cases);
}

TEST(WindowsCommandLine, QuotesOnlyWhereNeeded) {
    const struct {
        std::string arg;
        std::string written;
    } cases[] = {
        {"-epiclocale=ru", "-epiclocale=ru"},
        {"", "\"\""},
        {" ", "\" \""},
        {"a\tb", "\"a\tb\""},
        {"a\"b", "a\\\"b"},
        {"a\\\"b", "a\\\\\\\"b"},
        {"dir\\", "dir\\"},
        {"my dir\\", "\"my dir\\\\\""},
        {"name=KESTRAN Game", "\"name=KESTRAN Game\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(windows_command_line("p", {c.arg}), "\"p\" " + c.written) << c.arg;
    }
    EXPECT_EQ(windows_command_line("C:\\x y\\g.exe", {}), "\"C:\\x y\\g.exe\"");
}

// Windows parsing knows no escape for a quote within the program name, so such a name cannot be
// written.
TEST(WindowsCommandLine, RefusesAProgramHoldingAQuote) {
    EXPECT_FALSE(windows_command_line("C:\\a\" b\\g.exe", {"x"}));
}

}  // namespace
}  // namespace kestran
