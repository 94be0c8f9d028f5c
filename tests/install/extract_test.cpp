/*
 * Builds small zip archives, unpacks them with extract_archive into a Client folder inside a
 * scratch folder, and compares the error text and what is on disk afterwards. The tests cover
 * names and links that lead out of the destination, the compression methods, and what remains
 * after a failure. The rule behind the last group is that the result must look as if entries were
 * written one after the other: those before the failing entry stay and those after it leave
 * nothing. Tests of that rule use large entries and several rounds, so that work done in parallel
 * has a chance to overlap.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "install/extract.h"
#include "install/folder_tree.h"
#include "platform/file.h"
#include "platform/io_error.h"
#include "platform/path_text.h"
#include "support/links.h"
#include "support/os_errors.h"
#include "zip_writer.h"

namespace kestran {
namespace {

namespace fs = std::filesystem;
using test::TestEntry;

// Method 0 stores the data as it is and 8 deflates it. A name ending in a slash makes a folder
// entry, for which the empty default data fits.
TestEntry file(std::string name, std::string data = "", std::uint16_t method = 0) {
    TestEntry e;
    e.name = std::move(name);
    e.data = std::move(data);
    e.method = method;
    return e;
}

class Extract : public ::testing::Test {
  protected:
    test::ScratchDir scratch;
    // Initialized from scratch, so it must stay declared after it.
    fs::path dest = scratch / "Client";

    // Replaces game.zip on each call but leaves the destination alone, so files from an earlier
    // run in the same test are still there unless the test removes them.
    Result<void> run(const std::vector<TestEntry>& entries) {
        test::write_file(scratch / "game.zip", test::build_zip(entries));
        return extract_archive(scratch / "game.zip", dest);
    }
};

TEST_F(Extract, PathCheckTable) {
    const std::string d = path_to_utf8_lossy(dest);
    struct Case {
        std::string name;
        std::optional<std::string> target;  // relative to dest; nullopt: refused
    };
    // What counts is where the name ends up, not whether it holds `..`: ../Client/x.txt leaves and
    // comes back, so it is accepted as x.txt. A backslash separates folders on all systems, and
    // drive letters are refused on all of them. Client2 begins with the destination's name, so
    // comparing paths as plain text would let it through. An empty name gives the destination
    // itself.
    const Case cases[] = {
        {"bin/game.exe", "bin/game.exe"},
        {"../x.txt", std::nullopt},
        {"../Client/x.txt", "x.txt"},
        {"D:\\x.txt", std::nullopt},
        {"\\x.txt", std::nullopt},
        {"sub\\file.txt", "sub/file.txt"},
        {"a/./b/../c.txt", "a/c.txt"},
        {"..\\evil", std::nullopt},
        {"/etc/x", std::nullopt},
        {"C:\\x", std::nullopt},
        {"C:x", std::nullopt},
        {"\\\\server\\share\\x", std::nullopt},
        {"//server/share/x", std::nullopt},
        {d + "/inside.txt", "inside.txt"},
        {d + "\\deeper\\in.txt", "deeper/in.txt"},
        {path_to_utf8_lossy(scratch / "client") + "/x.txt", std::nullopt},
        {"", ""},
        {"x/../../Client2/y", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = safe_join(dest, c.name);
        // Stops the test on a mismatch, so that got is not read below when it holds an error.
        ASSERT_EQ(got.has_value(), c.target.has_value());
        if (c.target) {
            const fs::path expected = c.target->empty() ? dest : dest / *c.target;
            EXPECT_EQ(got->lexically_normal(), expected.lexically_normal());
        }
    }
    // A destination that names no folder at all contains nothing.
    EXPECT_FALSE(safe_join(".", "/etc/passwd"));
    // The `.` goes, `b/..` cancels out, and the doubled and trailing slashes vanish, leaving
    // /a/c/d.
    EXPECT_EQ(normalize_path("/a/./b/../c//d/"), fs::path("/a/c/d").make_preferred());
}

TEST_F(Extract, EveryMethodUnpacksToTheExactBytes) {
    const std::string text = test::word_text(120'000, 11);
    std::vector<TestEntry> entries;
    for (std::uint16_t method : {0, 8, 12, 14, 93, 95}) {
        entries.push_back(file("m" + std::to_string(method) + ".txt", text, method));
    }
    test::Deflate64Writer w;
    w.literals(text.substr(0, 40'000));
    // Copies 65,538 bytes from 33,000 bytes back. Both numbers are beyond plain Deflate, which
    // stops at a length of 258 and a distance of 32,768, so a decoder without Deflate64 support
    // cannot produce this. The 40,000 literals come first because a match may not reach back
    // before the start of the output.
    w.match(65'538, 33'000);
    w.end_fixed_block(true);
    TestEntry d64 = file("m9.bin", w.decoded(), 9);
    // Supplies the stream that was built by hand, while data holds what it must decode to.
    d64.compressed = w.stream();
    entries.push_back(d64);
    ASSERT_TRUE(run(entries));
    for (const auto& e : entries) {
        SCOPED_TRACE(e.name);
        EXPECT_TRUE(test::read_file(dest / e.name) == e.data);
    }
}

TEST_F(Extract, TraversalStopsAtTheEntryAndKeepsEarlierOnes) {
    // The third of four entries is the bad one, so the test can see both sides: two files kept
    // before it, nothing written after it.
    auto result = run({file("one.txt", "1"), file("two/two.txt", "2"), file("../evil.txt", "x"),
                       file("four.txt", "4")});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "zip path traversal blocked: ../evil.txt");
    EXPECT_EQ(test::read_file(dest / "one.txt"), "1");
    EXPECT_EQ(test::read_file(dest / "two" / "two.txt"), "2");
    EXPECT_FALSE(fs::exists(scratch / "evil.txt"));
    EXPECT_FALSE(fs::exists(dest / "four.txt"));
}

// The names directly in `folder`, sorted.
std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder))
        names.push_back(path_to_utf8_lossy(item.path().filename()));
    // The order of a directory iterator is unspecified, so it must be sorted before comparing.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(Extract, LinksInTheDestinationCarryNoWriteOutOfIt) {
    const fs::path outside = scratch / "outside";
    fs::create_directories(outside);
    test::write_file(outside / "victim.txt", "untouched");
    fs::create_directories(dest / "deep");
    if (!test::symbolic_links_visible(scratch.path()))
        GTEST_SKIP() << "this system shows symbolic links as ordinary files and folders";
    test::make_symlink(outside, dest / "linked", true);
    // A relative link is resolved from the folder that holds it: two steps up from Client/deep is
    // the scratch folder, so this one reaches outside as well.
    test::make_symlink("../../outside", dest / "deep" / "up", true);
    test::make_symlink(outside / "victim.txt", dest / "victim.txt", false);

    // The link stands as the first folder, as a deeper folder, as the file itself, and above a
    // folder that does not exist yet.
    const std::string cases[] = {"linked/evil.txt", "deep/up/evil.txt", "victim.txt",
                                 "linked/sub/evil.txt"};
    for (const auto& name : cases) {
        SCOPED_TRACE(name);
        // Starts with the opposite value, so the check below proves that extract_archive set it.
        ExtractFault fault = ExtractFault::Archive;
        test::write_file(scratch / "game.zip", test::build_zip({file(name, "evil")}));
        auto result = extract_archive(scratch / "game.zip", dest, &fault);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "zip path traversal blocked: " + name);
        // The archive is sound; the folder is what refuses it.
        EXPECT_EQ(fault, ExtractFault::Destination);
    }
    // A folder entry through a link is passed over, like one named outside.
    ASSERT_TRUE(run({file("linked/made/"), file("deep/up/made/"), file("kept.txt", "k")}));
    EXPECT_EQ(test::read_file(dest / "kept.txt"), "k");
    EXPECT_EQ(listing(outside), std::vector<std::string>{"victim.txt"});
    EXPECT_EQ(test::read_file(outside / "victim.txt"), "untouched");
    // Looking at the scratch folder as a whole would also reveal a stray file that was written
    // next to the destination.
    EXPECT_EQ(listing(scratch.path()), (std::vector<std::string>{"Client", "game.zip", "outside"}));
}

TEST_F(Extract, NamesHoldingANulAreRefused) {
    // The length is given because the literal holds a NUL: 3 + 1 + 8 = 12 characters. Without it
    // the name would end at nul.
    const std::string name("nul\0tail.txt", 12);
    // The folder entry with a NUL is passed over, as a.txt after it is still written; the file
    // entry with a NUL ends the run.
    auto result = run({file(std::string("dir\0x/", 6)), file("a.txt", "a"), file(name, "x")});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "zip path traversal blocked: " + name);
    EXPECT_EQ(listing(dest), std::vector<std::string>{"a.txt"});
}

#ifndef _WIN32
// The names Windows refuses are ordinary names here, and letter case tells files apart.
TEST_F(Extract, NamesThatOnlyWindowsRefusesUnpackHere) {
    // On Windows, CON and aux name devices, a colon selects a stream of a file, and a trailing dot
    // is dropped.
    auto unpacked = run({file("CON", "c"), file("aux.txt", "a"), file("game.exe:s", "s"),
                         file("dot.", "d"), file("Readme.txt", "1"), file("README.TXT", "2")});
    ASSERT_TRUE(unpacked) << unpacked.error();
    EXPECT_EQ(test::read_file(dest / "CON"), "c");
    EXPECT_EQ(test::read_file(dest / "game.exe:s"), "s");
    EXPECT_EQ(test::read_file(dest / "dot."), "d");
    EXPECT_EQ(test::read_file(dest / "Readme.txt"), "1");
    EXPECT_EQ(test::read_file(dest / "README.TXT"), "2");
}

// Windows files have no execute bits.
TEST_F(Extract, OnlyTheExecuteBitsOfUnixEntriesReachTheDisk) {
    auto with_mode = [](std::string name, std::uint32_t mode) {
        TestEntry e = file(std::move(name), "#!/bin/sh\n");
        // The upper 16 bits of the external attributes hold the Unix mode. For setuid.exe, 0104777
        // is a regular file (0100000) with set-uid (04000) and all permissions (0777).
        e.external_attributes = mode << 16;
        return e;
    };
    ASSERT_TRUE(run({with_mode("game.exe", 0100755), with_mode("data.bin", 0100644),
                     with_mode("setuid.exe", 0104777), file("plain.txt", "p")}));
    auto perms = [&](const char* name) { return fs::status(dest / name).permissions(); };
    EXPECT_NE(perms("game.exe") & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(perms("data.bin") & fs::perms::owner_exec, fs::perms::none);
    // This entry carries no mode at all, and the file must then not be executable.
    EXPECT_EQ(perms("plain.txt") & fs::perms::owner_exec, fs::perms::none);
    // Set-id and write-for-others bits of the archive are never applied.
    EXPECT_NE(perms("setuid.exe") & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(perms("setuid.exe") & (fs::perms::set_uid | fs::perms::others_write),
              fs::perms::none);
}
#endif

TEST_F(Extract, FolderEntriesAndNames) {
    // Folder entries that lead outside or name no folder, such as ../outside/ and /, are passed
    // over without an error, unlike files. The others check doubled slashes, a backslash, parents
    // without entries of their own, and a/./x/../d.txt, which becomes a/d.txt.
    ASSERT_TRUE(run({file("../outside/"), file("assets//"), file("/"), file("sub\\file.txt", "s"),
                     file("a/b/c.txt", "c"), file("a/./x/../d.txt", "d")}));
    EXPECT_FALSE(fs::exists(scratch / "outside"));
    EXPECT_TRUE(fs::is_directory(dest / "assets"));
    EXPECT_EQ(test::read_file(dest / "sub" / "file.txt"), "s");
    EXPECT_EQ(test::read_file(dest / "a" / "b" / "c.txt"), "c");
    EXPECT_EQ(test::read_file(dest / "a" / "d.txt"), "d");
    std::vector<std::string> top;
    for (const auto& item : fs::directory_iterator(dest))
        top.push_back(path_to_utf8_lossy(item.path().filename()));
    std::sort(top.begin(), top.end());
    // Nothing else may appear at the top, so the two skipped folder entries left no trace there.
    EXPECT_EQ(top, (std::vector<std::string>{"a", "assets", "sub"}));
}

TEST_F(Extract, AbsoluteNamesInsideTheDestinationByLetterCase) {
    ASSERT_TRUE(run({file(path_to_utf8_lossy(dest) + "/abs.txt", "in")}));
    EXPECT_EQ(test::read_file(dest / "abs.txt"), "in");
    // Differs from the destination in letter case alone. It is refused on every system, even where
    // the file system would treat both as one folder.
    const std::string other_case = path_to_utf8_lossy(scratch / "CLIENT") + "/abs.txt";
    auto refused = run({file(other_case, "x")});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "zip path traversal blocked: " + other_case);
}

TEST_F(Extract, ExistingFilesAndFolders) {
    fs::create_directories(dest / "folder.txt");
    test::write_file(dest / "old.txt", "a much longer earlier content");
    // old.txt comes first, so it is already replaced when folder.txt meets the folder of that
    // name. The new text is shorter than the old, so leftovers from a file that was not cut to
    // length would show.
    auto result = run({file("old.txt", "new"), file("folder.txt", "x")});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), io_error_text(test::kIsAFolder));
    EXPECT_EQ(test::read_file(dest / "old.txt"), "new");

    test::write_file(scratch / "blocker", "");
    // Here a plain file stands where a parent folder of the destination is needed, so the run
    // fails before any entry matters.
    auto parent = extract_archive(scratch / "game.zip", scratch / "blocker" / "Client");
    ASSERT_FALSE(parent);
    EXPECT_EQ(parent.error(), io_error_text(test::kNotAFolder));
}

TEST_F(Extract, EmptyArchiveCreatesOnlyTheDestination) {
    ASSERT_TRUE(run({}));
    EXPECT_TRUE(fs::is_directory(dest));
    EXPECT_TRUE(fs::is_empty(dest));
}

TEST_F(Extract, EntryFailuresKeepEarlierEntries) {
    TestEntry encrypted_folder = file("locked/");
    // Bit 0 of the flags marks an entry as encrypted. A folder has no data to decrypt, yet it
    // still ends the run.
    encrypted_folder.flags = 1;
    auto encrypted = run({file("a.txt", "a"), encrypted_folder, file("b.txt", "b")});
    ASSERT_FALSE(encrypted);
    EXPECT_EQ(encrypted.error(), "unsupported Zip archive: Password required to decrypt file");
    EXPECT_TRUE(fs::exists(dest / "a.txt"));
    EXPECT_FALSE(fs::exists(dest / "b.txt"));

    // Unpacks into the same destination as the run above, so the names c.txt and d.txt are new to
    // keep the two results apart.
    auto method = run({file("c.txt", "c"), file("d.txt", "d", 6)});
    ASSERT_FALSE(method);
    EXPECT_EQ(method.error(), "unsupported Zip archive: Compression method not supported");
    EXPECT_TRUE(fs::exists(dest / "c.txt"));
    EXPECT_FALSE(fs::exists(dest / "d.txt"));
}

TEST_F(Extract, ChecksumMismatchFailsAfterTheFileIsWritten) {
    const std::string data = test::word_text(50'000, 12);
    TestEntry bad = file("bad.txt", data, 8);
    // One flipped bit makes the stored checksum wrong while the data stays intact. The file on
    // disk must therefore equal data, as it is not removed when the check fails.
    bad.crc = test::crc32_of(data) ^ 1;
    auto result = run({bad});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Invalid checksum");
    EXPECT_TRUE(test::read_file(dest / "bad.txt") == data);
}

TEST_F(Extract, EntriesLargerThanOnePieceAndManySmallOnes) {
    // Large entries cross many reads and writes; the small ones after them share the reader's
    // buffer, so each local header is found inside it.
    const std::string big = test::word_text(1'300'000, 13);
    std::vector<TestEntry> entries = {file("stored.bin", big, 0), file("deflated.bin", big, 8)};
    for (int i = 0; i < 60; ++i) {
        // Sizes go from 0 to 59 * 37 = 2,183 bytes, and stored and deflated entries alternate.
        const std::string data(static_cast<std::size_t>(i) * 37, static_cast<char>('a' + i % 26));
        entries.push_back(file("small/" + std::to_string(i) + ".txt", data, i % 2 == 0 ? 0 : 8));
    }
    TestEntry bad = file("bad.bin", big, 8);
    bad.crc = test::crc32_of(big) ^ 1;
    entries.push_back(bad);
    entries.push_back(file("after.txt", "never"));

    auto result = run(entries);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Invalid checksum");
    // The bound leaves out the last entry, after.txt, but takes in bad.bin, whose contents are
    // complete despite the checksum error.
    for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].name);
        EXPECT_TRUE(test::read_file(dest / entries[i].name) == entries[i].data);
    }
    EXPECT_FALSE(fs::exists(dest / "after.txt"));
}

TEST_F(Extract, FailureWhileLaterEntriesAreWrittenRemovesThemAgain) {
    // The failing entry takes long to decode while the many small ones after it are written
    // beside it, into folders of their own (more of them than the tree keeps open) and into
    // folders that earlier entries made or that stood there already.
    const std::string big = test::word_text(6'000'000, 21);
    std::vector<TestEntry> entries = {file("early/"), file("shared/first.txt", "1")};
    for (int i = 0; i < 30; ++i)
        entries.push_back(file("before/" + std::to_string(i) + ".bin",
                               test::word_text(40'000, static_cast<std::uint32_t>(i)), 8));
    TestEntry bad = file("bad.bin", big, 8);
    bad.crc = test::crc32_of(big) ^ 1;
    entries.push_back(bad);
    const std::size_t failing = entries.size() - 1;
    for (int i = 0; i < 600; ++i) {
        const std::string n = std::to_string(i);
        // Two files share each folder: i = 0 and 1 become after/0/0.txt and after/0/1.txt, the
        // first stored and the second deflated. That makes 300 folders which have to go again.
        entries.push_back(file("after/" + std::to_string(i / 2) + "/" + n + ".txt", n, i % 2 * 8));
    }
    entries.push_back(file("after-folder/"));
    // These three go into folders that must survive: early and shared come from entries before the
    // failing one, and stood is made by the test. Only the late files inside them may be removed.
    entries.push_back(file("early/late.txt", "late"));
    entries.push_back(file("shared/late.txt", "late"));
    entries.push_back(file("stood/late.txt", "late"));
    test::write_file(scratch / "game.zip", test::build_zip(entries));

    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        // Each round starts afresh, as files left from the last one would hide what this one
        // failed to write or to remove.
        fs::remove_all(dest);
        fs::create_directories(dest / "stood");
        ExtractFault fault = ExtractFault::Destination;
        auto result = extract_archive(scratch / "game.zip", dest, &fault);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Invalid checksum");
        EXPECT_EQ(fault, ExtractFault::Archive);
        // Index 0 is the folder early/, which has no contents to read. The failing entry itself is
        // included because its file stays.
        for (std::size_t i = 1; i <= failing; ++i)
            EXPECT_TRUE(test::read_file(dest / entries[i].name) == entries[i].data)
                << entries[i].name;
        // Neither after nor after-folder may be listed: folders made for later entries go along
        // with their files.
        EXPECT_EQ(listing(dest),
                  (std::vector<std::string>{"bad.bin", "before", "early", "shared", "stood"}));
        EXPECT_TRUE(fs::is_empty(dest / "early"));
        EXPECT_EQ(listing(dest / "shared"), std::vector<std::string>{"first.txt"});
        EXPECT_TRUE(fs::is_empty(dest / "stood"));
    }
}

TEST_F(Extract, EntriesSharingAPathKeepTheirOrder) {
    // Two names for one file, and a file where another entry needs a folder: the outcome is
    // the one of entries written one after the other, however the workers meet.
    const std::string big = test::word_text(2'000'000, 22);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        fs::remove_all(dest);
        std::vector<TestEntry> twice;
        for (int i = 0; i < 300; ++i) {
            const std::string folder = "d" + std::to_string(i);
            twice.push_back(file(folder + "/x.txt", "first"));
            // The `.` makes this a different name for the same file, so a check for equal names
            // alone would miss the clash. The later entry must win, as it would if they were
            // written in turn.
            twice.push_back(file(folder + "/./x.txt", "second"));
        }
        ASSERT_TRUE(run(twice));
        for (int i = 0; i < 300; ++i)
            ASSERT_EQ(test::read_file(dest / ("d" + std::to_string(i)) / "x.txt"), "second");

        fs::remove_all(dest);
        // The large file takes long to decode, which gives the small entry a chance to run ahead.
        // If that happened it could create f as a folder and the error would fall on the wrong
        // entry.
        auto folder_after_file = run({file("f", big, 8), file("f/inside.txt", "i")});
        ASSERT_FALSE(folder_after_file);
        EXPECT_EQ(folder_after_file.error(), io_error_text(test::kNotAFolder));
        EXPECT_TRUE(test::read_file(dest / "f") == big);

        fs::remove_all(dest);
        // The reverse case: g must already be a folder when the file g is tried, and the large
        // file inside it must be whole.
        auto file_after_folder = run({file("g/inside.txt", big, 8), file("g")});
        ASSERT_FALSE(file_after_folder);
        EXPECT_EQ(file_after_folder.error(), io_error_text(test::kIsAFolder));
        EXPECT_TRUE(test::read_file(dest / "g" / "inside.txt") == big);
    }
}

TEST_F(Extract, FoldersKeptOpenFollowNoLinkPlantedMidWay) {
    const fs::path outside = scratch / "outside";
    fs::create_directories(outside);
    fs::create_directories(dest);
    if (!test::symbolic_links_visible(scratch.path()))
        GTEST_SKIP() << "this system shows symbolic links as ordinary files and folders";
    auto top = platform::Folder::open(dest);
    ASSERT_TRUE(top);
    FolderTree tree(std::move(*top));
    const std::vector<fs::path> a = {"a"}, ab = {"a", "b"}, ac = {"a", "c"};
    // Opens and creates Client/a, and the tree keeps its handle for the calls that follow.
    ASSERT_TRUE(tree.open(a, 0, true));
    // The folder is moved aside and a link to the outside put in its place.
    fs::rename(dest / "a", dest / "moved");
    test::make_symlink(outside, dest / "a", true);
    // The handle kept open still names the folder that it opened.
    ASSERT_TRUE(tree.open(ab, 1, true));
    EXPECT_TRUE(fs::is_directory(dest / "moved" / "b"));
    // A folder opened afresh meets the link and refuses it.
    auto fresh_top = platform::Folder::open(dest);
    ASSERT_TRUE(fresh_top);
    FolderTree fresh(std::move(*fresh_top));
    auto refused = fresh.open(ac, 0, true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), platform::LINK_ON_THE_WAY_TEXT);
    // Covers both trees: neither the open handle nor the refused path created anything behind the
    // link.
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(Extract, NotAnArchive) {
    test::write_file(scratch / "notes.txt", "this is not an archive\n");
    auto result = extract_archive(scratch / "notes.txt", dest);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "invalid Zip archive: Could not find EOCD");
    // The destination is created even though the archive cannot be read, so its presence does not
    // mean that anything was unpacked.
    EXPECT_TRUE(fs::is_directory(dest));

    auto missing = extract_archive(scratch / "missing.zip", dest);
    ASSERT_FALSE(missing);
    // A missing archive gives the system's own error text, not a message about the zip format.
    EXPECT_EQ(missing.error(), io_error_text(test::kNoSuchFile));
}

}  // namespace
}  // namespace kestran
