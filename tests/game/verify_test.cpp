/*
 * Checks the two verify commands, and sha256_file_hex, verify_files and parse_file_hashes
 * directly, against real files in a temporary folder. The fixture's tests write files, list their
 * digests (some wrong on purpose) and compare the ok, failedFiles and checked fields of the reply.
 * Command tests pass JSON through the harness, while the tests of order, threads and read errors
 * call verify_files. They pin down one dividing line: a missing or differing file is a failed
 * entry in a good reply, whereas an unreadable file or a malformed list is an error.
 */
#ifdef _WIN32
// The local test server needs winsock2.h before windows.h.
#include <winsock2.h>
#else
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/paths.h"
#include "common/text.h"
#include "game/verify.h"
#include "harness/harness.h"
#include "install/hashes.h"
#include "platform/io_error.h"
#include "platform/path_text.h"
#include "platform/sha256.h"
#include "support/local_server.h"
#include "support/os_errors.h"
#include "support/temp_folder.h"
#include "support/test_folder.h"
#include "support/unprivileged.h"

namespace fs = std::filesystem;

namespace kestran {
namespace {

using platform::sha256_hex;

std::string upper(std::string text) {
    // The lambda takes unsigned char because std::toupper is undefined for the negative values
    // that a plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

using test::write_file;

// Sorts a copy of the failed names, so that a test can compare them without depending on the order
// in which the reply lists them.
std::vector<std::string> sorted_failed(const Json& reply) {
    auto failed = reply.at("failedFiles").get<std::vector<std::string>>();
    std::sort(failed.begin(), failed.end());
    return failed;
}

class VerifyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = test::fresh_test_folder("kestran-verify");
        server_.count_requests(requests_);
        // Mode 0755 lets other accounts enter and list the folder, while only its owner can add or
        // remove files.
        fs::permissions(dir_, fs::perms(0755));
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The list goes in as raw JSON, so a test can also pass one of the wrong shape, which the
    // typed FileHashes of verify_files could not hold.
    test::CallResult integrity(const fs::path& install, const Json& hashes) {
        return harness_.call("verify_game_integrity", {{"installPath", path_to_utf8_lossy(install)},
                                                       {"manifestHashes", hashes}});
    }

    fs::path dir_;
    test::LocalServer server_;
    std::atomic<int> requests_{0};
    // Declared last and so destroyed first: its destructor waits for the runtime to go idle while
    // the server and the counter still exist.
    test::Harness harness_;
};

TEST(Sha256FileTest, MatchesKnownDigestsAcrossBlocks) {
    // The process id keeps test processes that run side by side from writing the same file.
    const auto path = fs::temp_directory_path() / ("kestran-sha-" + std::to_string(::getpid()));
    std::ofstream(path, std::ios::binary) << "abc";
    EXPECT_EQ(*sha256_file_hex(path),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Exactly two blocks and one byte more: the block boundary must not lose or repeat bytes.
    std::string big(2 * 65536 + 1, '\0');
    // The pattern repeats every 251 bytes, which does not divide 65536, so the second block starts
    // 25 places into the pattern and differs from the first. A block read twice or out of turn
    // would change the digest.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 % 251);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << big;
    EXPECT_EQ(*sha256_file_hex(path), sha256_hex(big));
    fs::remove(path);
}

TEST_F(VerifyTest, EmptyListIsOk) {
    auto result = integrity(dir_, Json::object());
    ASSERT_TRUE(result.ok()) << result.error();
    // With nothing to check no entry can fail, so ok is true. Comparing the text also fixes the
    // order of the fields.
    EXPECT_EQ(json_to_string(result.value()), R"({"ok":true,"failedFiles":[],"checked":0})");
}

TEST_F(VerifyTest, DigestsCompareTrimmedAndIgnoringCase) {
    const std::string a = "hello world";
    std::string b(200'000, 'x');
    // 200,000 bytes are three blocks of 65536 and 3,392 bytes more, so the last block is partly
    // filled. Every seventh byte becomes the low byte of its index, which brings in zeros and
    // other bytes that are not text.
    for (std::size_t i = 0; i < b.size(); i += 7) b[i] = static_cast<char>(i);
    write_file(dir_ / "a.txt", a);
    write_file(dir_ / "sub" / "dir" / "b.bin", b);
    write_file(dir_ / "sub" / "dir" / "wrong.bin", "changed");
    write_file(dir_ / "prefixed.txt", a);
    write_file(dir_ / "short.txt", a);
    fs::create_directories(dir_ / "folder");
#ifndef _WIN32
    // Opening a FIFO would wait for a writer that never comes.
    ASSERT_EQ(::mkfifo((dir_ / "fifo.pak").c_str(), 0666), 0);
#else
    // Windows has no FIFOs in folders: here it is missing.
#endif

    // Only the first two entries match: letter case and surrounding white space are ignored, but a
    // prefix or a missing digit (63 instead of 64) is not. The folder, the FIFO and the missing
    // file carry the digest of empty data, so code that took them for empty files would wrongly
    // pass them.
    Json hashes = {
        {"a.txt", upper(sha256_hex(a))},
        {"sub/dir/b.bin", " " + sha256_hex(b) + "\n"},
        {"sub/dir/wrong.bin", sha256_hex("original")},
        {"prefixed.txt", "sha256:" + sha256_hex(a)},
        {"short.txt", sha256_hex(a).substr(1)},
        {"folder", sha256_hex("")},
        {"fifo.pak", sha256_hex("")},
        {"missing.txt", sha256_hex("")},
    };
    auto result = integrity(dir_, hashes);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_FALSE(result.value().at("ok").get<bool>());
    // Entries count as checked whether they match or not, so the six failures are part of the
    // eight.
    EXPECT_EQ(result.value().at("checked").get<std::uint64_t>(), 8u);
    // Reported as the list spells them, forward slashes kept.
    EXPECT_EQ(sorted_failed(result.value()),
              (std::vector<std::string>{"fifo.pak", "folder", "missing.txt", "prefixed.txt",
                                        "short.txt", "sub/dir/wrong.bin"}));
    // The fields are not sorted by name, or checked would come first.
    EXPECT_EQ(result.value().begin().key(), "ok");
}

TEST_F(VerifyTest, NamesLeadingOutOfTheFolderFailUnread) {
    // Each name reaches a file whose digest it gives, had it been read.
    const fs::path install = dir_ / "Client";
    write_file(dir_ / "secret.txt", "outside");
    write_file(install / "inside.txt", "inside");
    fs::create_directories(install / "sub");
    const std::string outside = sha256_hex("outside");
    // The fourth name holds a NUL after ten characters. Its length of 15 is spelled out because a
    // string built from the bare literal would end at the NUL; a C call given that name would stop
    // there too, open inside.txt and find the digest right. The last name also uses `..` but stays
    // within the folder, so it must pass.
    const Json hashes = {
        {"../secret.txt", outside},
        {"sub/../../secret.txt", outside},
        {path_to_utf8_lossy(dir_ / "secret.txt"), outside},
        {std::string("inside.txt\0.pak", 15), sha256_hex("inside")},
        {"inside.txt", sha256_hex("inside")},
        {"sub/../inside.txt", sha256_hex("inside")},
    };
    auto result = integrity(install, hashes);
    ASSERT_TRUE(result.ok()) << result.error();
    // '.' sorts before '/' and before letters, so the expected names are already written in the
    // order that sorted_failed gives.
    EXPECT_EQ(
        sorted_failed(result.value()),
        (std::vector<std::string>{"../secret.txt", path_to_utf8_lossy(dir_ / "secret.txt"),
                                  std::string("inside.txt\0.pak", 15), "sub/../../secret.txt"}));
    EXPECT_EQ(result.value().at("checked"), 6);
}

TEST_F(VerifyTest, MissingInstallFolderFailsEveryPathWithoutError) {
    // Both digests are those of empty data, so a missing file taken for an empty one would show up
    // as a match.
    auto result =
        integrity(dir_ / "absent", {{"x/one.pak", sha256_hex("")}, {"two.pak", sha256_hex("")}});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_FALSE(result.value().at("ok").get<bool>());
    EXPECT_EQ(sorted_failed(result.value()), (std::vector<std::string>{"two.pak", "x/one.pak"}));
    EXPECT_EQ(result.value().at("checked").get<std::uint64_t>(), 2u);
}

TEST_F(VerifyTest, MistypedListIsAnArgumentError) {
    const std::string prefix =
        "invalid args `manifestHashes` for command `verify_game_integrity`: invalid type: ";
    // The first list is an array instead of an object, the second an object whose value is a
    // number. Only the shared start of the message is compared.
    for (const Json& hashes : {Json::array({"a"}), Json{{"a.txt", 5}}}) {
        auto result = integrity(dir_, hashes);
        ASSERT_FALSE(result.ok()) << hashes.dump();
        // A search with rfind from position 0 can match only at the start, so the result 0 means
        // that the message begins with the prefix.
        EXPECT_EQ(result.error().rfind(prefix, 0), 0u) << result.error();
    }
}

TEST_F(VerifyTest, UnreadableFileFailsTheWholeCheck) {
    write_file(dir_ / "a.txt", "a");
    write_file(dir_ / "locked.pak", "secret");
    // Both digests are right, so the refused read is the one thing that can keep this check from
    // succeeding.
    const FileHashes hashes = {{"a.txt", sha256_hex("a")}, {"locked.pak", sha256_hex("secret")}};

    // The outcome becomes text inside the callback because run.output holds text. When it has no
    // value, why_not gives the reason and the test is skipped.
    auto run = test::run_with_unreadable_file(dir_ / "locked.pak", [&] {
        auto result = verify_files(dir_, hashes);
        return result ? json_to_string(result->to_json()) : "error: " + result.error();
    });
    if (!run.output) GTEST_SKIP() << "cannot test an unreadable file: " << run.why_not;
    EXPECT_EQ(*run.output, "error: " + io_error_text(test::kUnreadable));
}

TEST_F(VerifyTest, ManyFilesReportFailuresInListOrder) {
    // More files than hashing threads, so that the check's threads finish out of order.
    FileHashes hashes;
    std::vector<std::string> expected_failed;
    // Sizes run from 0 to 299 * 997 = 298,103 bytes, spread over seven folders. Files with i % 11
    // == 5 are not written, and those with i % 4 == 1 get the digest of other contents; i = 5
    // meets both conditions and must still be reported once.
    for (int i = 0; i < 300; ++i) {
        const std::string name = "d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".pak";
        const std::string contents(static_cast<std::size_t>(i) * 997, static_cast<char>(i));
        if (i % 11 != 5) write_file(dir_ / paths::path_from_utf8(name), contents);
        const bool wrong = i % 4 == 1;
        hashes[name] = sha256_hex(wrong ? contents + "!" : contents);
    }
    // Walking the map itself yields the expected names in the list's own order, so the test need
    // not know how the map sorts.
    for (const auto& [name, digest] : hashes) {
        // For d5/f5.pak the text after /f is 5.pak, and stoi stops at the dot, giving 5.
        const int i = std::stoi(name.substr(name.find("/f") + 2));
        if (i % 11 == 5 || i % 4 == 1) expected_failed.push_back(name);
    }
    // Thread timing varies between runs, so repeating the check gives an order that depends on it
    // more chances to show.
    for (int run = 0; run < 3; ++run) {
        auto result = verify_files(dir_, hashes);
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(result->failed_files, expected_failed);
        EXPECT_EQ(result->checked, 300u);
        EXPECT_FALSE(result->ok);
    }
}

TEST_F(VerifyTest, LargestFilesGoFirstButTheReplyKeepsListOrder) {
    // Sizes grow along the list, so the files are digested in the reverse of the list's order.
    FileHashes hashes;
    std::vector<std::string> expected_failed;
    for (int i = 0; i < 120; ++i) {
        // Starting at 1000 keeps the number four digits wide, so the names sort in the order of i.
        const std::string name = "f" + std::to_string(1000 + i) + ".pak";
        // Sizes go from 1 byte to 119 * 4099 + 1 = 487,782 bytes, no two alike.
        const std::string contents(static_cast<std::size_t>(i) * 4099 + 1, static_cast<char>(i));
        write_file(dir_ / name, contents);
        const bool wrong = i % 3 == 0;
        hashes[name] = sha256_hex(wrong ? "other" : contents);
        if (wrong) expected_failed.push_back(name);
    }
    // This name sorts after the ones starting with f, so it stays last. With the 40 wrong digests
    // it makes 41 failures among 121 entries.
    hashes["missing.pak"] = sha256_hex("");
    expected_failed.push_back("missing.pak");
    auto result = verify_files(dir_, hashes);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(
        json_to_string(result->to_json()),
        json_to_string(Json{{"ok", false}, {"failedFiles", expected_failed}, {"checked", 121}}));
}

TEST_F(VerifyTest, UnreadableFileAmongManyFailsTheWholeCheck) {
    FileHashes hashes;
    for (int i = 0; i < 200; ++i) {
        const std::string name = "f" + std::to_string(1000 + i) + ".pak";
        write_file(dir_ / name, name);
        // f1100.pak is i = 100, and 100 % 3 is 1, so its own digest is right. The 67 files listed
        // as bad would be failed entries, yet the read error must replace the whole reply.
        hashes[name] = i % 3 == 0 ? "bad" : sha256_hex(name);
    }
    auto run = test::run_with_unreadable_file(dir_ / "f1100.pak", [&] {
        auto result = verify_files(dir_, hashes);
        return result ? json_to_string(result->to_json()) : "error: " + result.error();
    });
    if (!run.output) GTEST_SKIP() << "cannot test an unreadable file: " << run.why_not;
    EXPECT_EQ(*run.output, "error: " + io_error_text(test::kUnreadable));
}

TEST_F(VerifyTest, FileCutShortWhileDigestedIsStillReported) {
    const std::string contents(8 << 20, 'k');
    const FileHashes hashes = {{"big.pak", sha256_hex(contents)}, {"small.pak", sha256_hex("s")}};
    write_file(dir_ / "big.pak", contents);
    write_file(dir_ / "small.pak", "s");
    std::atomic<bool> stop{false};
    // Cuts the file and writes it back over and over while the checks read it.
    std::thread cutter([&] {
        while (!stop.load()) {
            fs::resize_file(dir_ / "big.pak", 4096);
            write_file(dir_ / "big.pak", contents);
        }
    });
    for (int i = 0; i < 20; ++i) {
        // A pass may see the whole file or a cut one, so both outcomes are accepted. What must
        // hold is that the check neither ends in an error nor blames small.pak.
        auto result = verify_files(dir_, hashes);
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(result->checked, 2u);
        if (!result->ok) {
            EXPECT_EQ(result->failed_files, std::vector<std::string>{"big.pak"});
        }
    }
    // The flag has to be set before the join, as the cutter loops until it sees it.
    stop = true;
    cutter.join();
}

TEST_F(VerifyTest, InstalledGameFetchesTheListEveryCall) {
    write_file(dir_ / "data" / "a.pak", "contents");
    const std::string good = sha256_hex("contents");
    server_.routes().Get("/hashes", [&](const httplib::Request&, httplib::Response& res) {
        // A repeated path keeps its last value and counts once.
        res.set_content(R"({"data/a.pak": "bad", "data/a.pak": ")" + good + "\"}",
                        "application/json");
    });

    for (int i = 0; i < 2; ++i) {
        auto result = harness_.call("verify_installed_game",
                                    {{"installPath", path_to_utf8_lossy(dir_)},
                                     {"manifestHashesUrl", (server_.base() + "/hashes")}});
        ASSERT_TRUE(result.ok()) << result.error();
        // The first of the two values would fail the file, so ok shows that the last one was used.
        EXPECT_EQ(json_to_string(result.value()), R"({"ok":true,"failedFiles":[],"checked":1})");
    }
    // Two calls make two requests: the list is not kept from one call to the next.
    EXPECT_EQ(requests_.load(), 2);
}

TEST_F(VerifyTest, HashListFailures) {
    // The body is a valid empty list, which would pass the check if the status were ignored.
    server_.routes().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("{}", "application/json");
    });
    struct Body {
        const char* path;
        std::string body;
    };
    const Body bodies[] = {
        {"/array", R"(["a", "b"])"},
        {"/number", R"({"a.pak": 5})"},
        {"/empty", ""},
        {"/trailing", R"({"a.pak": "00"} x)"},
        {"/bom", "\xEF\xBB\xBF{}"},
        {"/not-utf8", "{\"a\xFF\": \"00\"}"},
        {"/malformed", R"({"a.pak": "00",})"},
    };
    // Each handler holds its own copy of the body, since the server belongs to the fixture and
    // outlives this local array.
    for (const auto& b : bodies) {
        server_.routes().Get(b.path,
                             [body = b.body](const httplib::Request&, httplib::Response& res) {
                                 res.set_content(body, "application/json");
                             });
    }

    auto call = [&](const std::string& path) {
        return harness_.call("verify_installed_game",
                             {{"installPath", path_to_utf8_lossy(dir_)},
                              {"manifestHashesUrl", (server_.base() + path)}});
    };
    auto missing = call("/missing");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "hashes HTTP 404 Not Found");
    for (const auto& b : bodies) {
        auto result = call(b.path);
        ASSERT_FALSE(result.ok()) << b.path;
        EXPECT_EQ(result.error(), "error decoding response body") << b.path;
    }
}

TEST(ParseFileHashesTest, AcceptsOnlyAnObjectOfStrings) {
    // White space around the object is accepted, and so are "AA" and an empty digest: parsing asks
    // for strings, not for well-formed digests.
    auto parsed = parse_file_hashes(" \n{\"a/b.pak\": \"AA\", \"c\": \"\"}\r\n ");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, (FileHashes{{"a/b.pak", "AA"}, {"c", ""}}));
    EXPECT_EQ(parse_file_hashes("{}"), FileHashes{});
    for (const char* bad : {"null", "\"x\"", "{\"a\": null}", "{\"a\": {}}", "{} {}"}) {
        EXPECT_FALSE(parse_file_hashes(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace kestran
