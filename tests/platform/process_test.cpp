/*
 * Checks spawn_process and is_existing_file on a Unix-like system, with small shell scripts as the
 * children. spawn_process gives either a child or the system's error text, and wait then turns the
 * way the child ended into one number. The tests work in temporary folders and learn what a child
 * saw from its exit code or from a file it writes.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace kestran {
namespace {

TEST(Process, HandsOverArgumentsAndWorkingFolderExactly) {
    test::TempFolder folder{"kestran process"};
    const auto out = folder / "out.txt";
    const auto program = folder / "bin dir/show args";
    // The first line is the working folder, then each argument follows in brackets on its own
    // line, so an empty argument shows as [] and a blank as [ ] instead of disappearing.
    test::write_script(program, "pwd > '" + out.string() +
                                    "'\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\" >> '" +
                                    out.string() + "'; done\n");
    const std::filesystem::path work = folder / "work dir";
    std::filesystem::create_directories(work);

    auto child = spawn_process({program, {"a b", "", " ", "q\"uote", "back\\"}, work});
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(child->wait(), 0);
    EXPECT_EQ(test::read_lines(out), (std::vector<std::string>{work.string(), "[a b]", "[]", "[ ]",
                                                               "[q\"uote]", "[back\\]"}));
}

TEST(Process, ExitCodesAndSignals) {
    test::TempFolder folder{"kestran process"};
    // A script that exits gives its own code, up to 255. One ended by a signal gives the negated
    // signal number, -11 for SIGSEGV and -9 for SIGKILL, so the two kinds of ending cannot be
    // confused.
    const struct {
        std::string body;
        std::int32_t code;
    } cases[] = {
        {"exit 0\n", 0},          {"exit 3\n", 3},         {"exit 255\n", 255},
        {"kill -SEGV $$\n", -11}, {"kill -KILL $$\n", -9},
    };
    for (const auto& c : cases) {
        const auto program = folder / "child";
        test::write_script(program, c.body);
        auto child = spawn_process({program, {}, std::nullopt});
        ASSERT_TRUE(child) << child.error();
        EXPECT_EQ(child->wait(), c.code) << c.body;
        // A second wait has nothing left to wait for.
        EXPECT_EQ(child->wait(), WAIT_FAILED_EXIT_CODE);
    }
}

TEST(Process, RelativeProgramIsResolvedAgainstTheLaunchersFolder) {
    test::TempFolder folder{"kestran process"};
    test::write_script(folder / "tool", "exit 4\n");
    std::filesystem::create_directories(folder / "elsewhere");
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    // "tool" lies in the current folder and not in "elsewhere", so the child can only start if the
    // relative path is resolved before the change to the working folder.
    auto child = spawn_process({"tool", {}, folder / "elsewhere"});
    // The current folder belongs to the whole process, so it is put back before an assertion can
    // leave the test.
    std::filesystem::current_path(before);
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(child->wait(), 4);
}

TEST(Process, FailuresCarryTheSystemErrorText) {
    test::TempFolder folder{"kestran process"};
    auto missing = spawn_process({folder / "missing", {}, std::nullopt});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

    // The file exists but is written without the execute permission, so the failure is a different
    // one from that of a missing file.
    test::write_file(folder / "not executable", "#!/bin/sh\n");
    auto denied = spawn_process({folder / "not executable", {}, std::nullopt});
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error(), "Permission denied (os error 13)");

    test::write_script(folder / "ok", "exit 0\n");
    // The program is fine here. The failed change of folder still reaches the caller as a spawn
    // error, not as an exit code of the child.
    auto no_folder = spawn_process({folder / "ok", {}, folder / "no such folder"});
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error(), "No such file or directory (os error 2)");
}

TEST(ExecutableTest, RegularFilesAndLinksToThem) {
    test::TempFolder folder{"kestran exe"};
    test::write_file(folder / "file", "");
    std::filesystem::create_symlink(folder / "file", folder / "link");
    std::filesystem::create_symlink(folder / "gone", folder / "dangling");
    // Links are followed, so this one counts as the folder it leads to and is refused.
    std::filesystem::create_directory_symlink(folder.path(), folder / "folder link");
    EXPECT_TRUE(is_existing_file(folder / "file"));
    EXPECT_TRUE(is_existing_file(folder / "link"));
    EXPECT_FALSE(is_existing_file(folder / "dangling"));
    EXPECT_FALSE(is_existing_file(folder.path()));
    EXPECT_FALSE(is_existing_file(folder / "folder link"));
    EXPECT_FALSE(is_existing_file(folder / "missing"));
    EXPECT_FALSE(is_existing_file(""));
}

}  // namespace
}  // namespace kestran
