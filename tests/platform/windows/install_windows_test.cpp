// The local test server needs winsock2.h before windows.h.
#include <winsock2.h>

#include <windows.h>

#include <gtest/gtest.h>

#include "harness/harness.h"
#include "install/extract.h"
#include "platform/path_text.h"
#include "platform/sha256.h"
#include "support/local_server.h"
#include "zip_writer.h"

namespace kestran {
namespace {

namespace fs = std::filesystem;

// A folder on drive C: of the test prefix, removed afterwards.
class DriveCFolder {
  public:
    DriveCFolder() {
        // The process id keeps test programs that run at the same time apart, and the tick count
        // sets apart later folders made under the same id.
        path_ = fs::path(L"C:\\kestran-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                         std::to_wstring(::GetTickCount64()));
        fs::create_directories(path_);
    }
    ~DriveCFolder() {
        // With an error code, remove_all reports a file it cannot delete instead of throwing; an
        // exception that left a destructor would end the program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

test::TestEntry entry(std::string name, std::string data) {
    test::TestEntry e;
    e.name = std::move(name);
    e.data = std::move(data);
    e.method = 8;
    return e;
}

class WindowsInstall : public ::testing::Test {
  protected:
    // Builds the archive and a JSON object that maps each entry's name to the SHA-256 of its
    // unpacked data, then offers both on the local server. A test may call it again to publish an
    // update.
    void serve(const std::vector<test::TestEntry>& entries) {
        archive = test::build_zip(entries);
        std::string hashes = "{";
        for (const auto& e : entries) {
            // The text starts as a lone brace, so a length over 1 means that an entry is already
            // in it and a comma is due.
            if (hashes.size() > 1) hashes += ",";
            hashes += "\"" + e.name + "\":\"" + platform::sha256_hex(e.data) + "\"";
        }
        hash_list = hashes + "}";
        // The handler reads the member when a request arrives and holds no copy, so after a second
        // serve the new archive is delivered whichever of the registered handlers answers.
        server.routes().Get("/game.zip", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(archive, "application/zip");
        });
        server.routes().Get("/hashes.json",
                            [this](const httplib::Request&, httplib::Response& res) {
                                res.set_content(hash_list, "application/json");
                            });
    }
    // The defaults describe a first installation. The target folder is read from dest at the time
    // of the call, so a test that changes dest must do so beforehand.
    Json request(std::string version = "1.2.0", int build = 57) const {
        return Json{{"request",
                     {{"installPath", path_to_utf8_lossy(dest)},
                      {"version", version},
                      {"buildNumber", build},
                      {"archiveUrl", server.base() + "/game.zip"},
                      {"manifestHashesUrl", server.base() + "/hashes.json"}}}};
    }

    test::LocalServer server;
    std::string archive, hash_list;
    // Must stand before dest, which is built from it. The harness is declared later and is
    // therefore destroyed before this folder is removed.
    DriveCFolder drive;
    fs::path dest = drive.path() / L"Game Client";
    test::Harness harness;
};

TEST_F(WindowsInstall, InstallsFromLoopbackIntoDriveCAndVerifies) {
    serve({entry("Kestran/readme.txt", "hello"), entry("Kestran/Binaries/Kestran.exe", "MZ..."),
           entry("Content/data.pak", std::string(300'000, 'd'))});
    auto installed = harness.call("install_game", request());
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(installed.value().dump(), R"({"ok":true,"failedFiles":[],"checked":3})");
    EXPECT_EQ(test::read_file(dest / L"Kestran\\Binaries\\Kestran.exe"), "MZ...");
    // The archive has no such entry: the file is written from the version and buildNumber of the
    // request.
    EXPECT_EQ(test::read_file(dest / L"version.json"),
              "{\n  \"version\": \"1.2.0\",\n  \"build_number\": 57\n}");

    // This command gets the hashes in the call itself, here the same text that the server
    // delivered for the installation.
    auto verified =
        harness.call("verify_game_integrity", Json{{"installPath", path_to_utf8_lossy(dest)},
                                                   {"manifestHashes", Json::parse(hash_list)}});
    ASSERT_TRUE(verified.ok()) << verified.error();
    EXPECT_EQ(verified.value()["ok"], true);
}

TEST_F(WindowsInstall, BackslashNamesAreFoldersAndDrivesAreRefused) {
    serve({entry("sub\\file.txt", "inside"), entry("C:\\evil.txt", "outside")});
    auto installed = harness.call("install_game", request());
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(), "zip path traversal blocked: C:\\evil.txt");
    // The installation fails as a whole, but the entry ahead of the refused one has been written
    // by then and stays.
    EXPECT_EQ(test::read_file(dest / L"sub" / L"file.txt"), "inside");
    EXPECT_FALSE(fs::exists(L"C:\\evil.txt"));
}

TEST_F(WindowsInstall, FilesAreWrittenAnew) {
    serve({entry("Kestran/readme.txt", "hello")});
    ASSERT_TRUE(harness.call("install_game", request()).ok());
    // The hard link gives the installed file a second name. An update that wrote into the existing
    // file would change the bytes under both names; one that puts a new file in its place leaves
    // kept.txt alone.
    ASSERT_TRUE(::CreateHardLinkW((dest / L"kept.txt").c_str(),
                                  (dest / L"Kestran\\readme.txt").c_str(), nullptr));
    serve({entry("Kestran/readme.txt", "hello again")});
    auto again = harness.call("install_game", request("1.2.1", 58));
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(test::read_file(dest / L"Kestran\\readme.txt"), "hello again");
    // The other name of the old file keeps the old bytes.
    EXPECT_EQ(test::read_file(dest / L"kept.txt"), "hello");
}

TEST_F(WindowsInstall, ACacheFolderThatIsALinkIsRefused) {
    serve({entry("Kestran/readme.txt", "hello")});
    const fs::path outside = drive.path() / L"outside";
    fs::create_directories(outside);
    const fs::path linked = drive.path() / L"Linked Client";
    fs::create_directories(linked);
    // Creating a link can need a privilege or a system setting. The second flag asks for it
    // without the privilege, and where that is not granted the test is skipped.
    if (!::CreateSymbolicLinkW(
            (linked / L".kestran-cache").c_str(), outside.c_str(),
            SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        GTEST_SKIP() << "no symbolic links here: " << ::GetLastError();
    // Wine makes the link a Unix one, which it shows as an ordinary folder.
    const DWORD attributes = ::GetFileAttributesW((linked / L".kestran-cache").c_str());
    // The invalid value has all bits set and would pass for a reparse point, so it is tested
    // separately.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        GTEST_SKIP() << "this system shows the link as no reparse point";
    // request() takes its installPath from dest, so this has to come before the call.
    dest = linked;
    auto refused = harness.call("install_game", request());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "zip path traversal blocked: .kestran-cache");
    // The empty folder shows that the refusal came before anything was written through the link.
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(WindowsInstall, PathRulesOfWindows) {
    // The folder's own absolute path, for names that are absolute and yet lie inside it.
    const std::string d = path_to_utf8_lossy(dest);
    // What counts is where a name ends up, not how it is spelled. "..\Game Client\x.txt" leaves
    // dest and comes back, so it is accepted as x.txt, and an absolute path is accepted when it
    // lies below dest. "Game Client2" begins with the same letters but is a neighbouring folder,
    // so comparing the paths as plain text would wrongly let it in.
    const struct {
        std::string name;
        std::optional<std::wstring> target;  // relative to dest; nullopt: refused
    } cases[] = {
        {"bin/game.exe", L"bin\\game.exe"},
        {"sub\\file.txt", L"sub\\file.txt"},
        {"..\\evil", std::nullopt},
        {"..\\Game Client\\x.txt", L"x.txt"},
        {"D:\\x.txt", std::nullopt},
        {"C:x", std::nullopt},
        {"\\x.txt", std::nullopt},
        {"/x.txt", std::nullopt},
        {"\\\\server\\share\\x", std::nullopt},
        {"//server/share/x", std::nullopt},
        {"\\\\?\\C:\\x", std::nullopt},
        {d + "\\inside.txt", L"inside.txt"},
        {d + "/deeper/in.txt", L"deeper\\in.txt"},
        {path_to_utf8_lossy(drive.path() / L"Game Client2") + "\\x", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = safe_join(dest, c.name);
        // Stops this test before either optional is read when only one of them holds a value.
        ASSERT_EQ(got.has_value(), c.target.has_value());
        if (c.target) {
            // Normalising both sides removes ".." and differences between slashes, so only the
            // place itself is compared.
            EXPECT_EQ(got->lexically_normal(), (dest / *c.target).lexically_normal());
        }
    }
}

}  // namespace
}  // namespace kestran
