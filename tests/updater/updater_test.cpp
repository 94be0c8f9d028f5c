/*
 * Tests the updater from comparing versions to replacing the executable, with many failure texts
 * compared word for word. A local HTTP server serves the feed and the package; its handlers read a
 * FeedServer's fields at each request, so a test changes a field and asks again. The later tests
 * follow the order of an update: check_for_update turns the feed into a release, download_package
 * fetches and verifies the bytes, and install_package verifies them again before it replaces the
 * file. Recorded notes the download callbacks so that their order can be checked.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>
#include <numeric>

#include "config/generated_context.h"
#include "support/local_server.h"
#include "support/temp_folder.h"
#include "updater/test_signer.h"
#include "updater/updater.h"

namespace fs = std::filesystem;

namespace kestran::updater {
namespace {

using test::LocalServer;
using test::SigningKey;

const std::string kTarget = "linux-x86_64";

PublicKey test_public_key() {
    auto key = parse_public_key(SigningKey::test_key().settings_text());
    EXPECT_TRUE(key) << key.error();
    return *key;
}

TEST(UpdaterVersion, ComparesBySemanticPrecedence) {
    // `order` is the exact result of comparing a with b: 1 when a is newer, -1 when it is older, 0
    // when they rank equal. A prerelease ranks below its release, numeric parts compare as numbers
    // (beta.2 before beta.11), a number ranks below a word, and build metadata after + has no
    // effect.
    struct Case {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"0.1.4", "0.1.4", 0},
        {"0.1.5", "0.1.4", 1},
        {"0.2.0", "0.1.9", 1},
        {"1.0.0", "0.99.99", 1},
        {"0.1.10", "0.1.9", 1},  // numerically, not as text
        {"v0.1.5", "0.1.5", 0},
        {"1.0.0-alpha", "1.0.0", -1},
        {"1.0.0-alpha", "1.0.0-alpha.1", -1},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
        {"1.0.0-beta.2", "1.0.0-beta.11", -1},
        {"1.0.0-rc.1", "1.0.0-beta.11", 1},
        {"1.0.0+build.7", "1.0.0", 0},
    };
    for (const auto& c : cases) {
        auto a = parse_version(c.a);
        auto b = parse_version(c.b);
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        EXPECT_EQ(compare_versions(*a, *b), c.order) << c.a << " vs " << c.b;
        EXPECT_EQ(compare_versions(*b, *a), -c.order) << c.b << " vs " << c.a;
    }
    for (const char* bad :
         {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01", " 1.2.3"}) {
        auto parsed = parse_version(bad);
        ASSERT_FALSE(parsed) << bad;
        EXPECT_EQ(parsed.error(), "invalid version `" + std::string(bad) + "`");
    }
}

TEST(UpdaterSignature, ReadsTheKeyAndRefusesAMissingOne) {
    auto key = parse_public_key(SigningKey::test_key().settings_text());
    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ(std::string(key->key_id.begin(), key->key_id.end()), SigningKey::test_key().key_id);
    EXPECT_EQ(std::string(key->key.begin(), key->key.end()), SigningKey::test_key().public_key());
    // What a build configured without a key carries: no key, so no update is ever accepted.
    for (const char* missing : {"", " \n"}) {
        auto none = parse_public_key(missing);
        ASSERT_FALSE(none);
        EXPECT_EQ(none.error(),
                  "update signature: this launcher was built without an update key "
                  "(KESTRAN_UPDATER_PUBKEY) and installs no update");
    }
    EXPECT_FALSE(parse_public_key("not a key"));
    // The outer base64 is well formed, but the inner key line holds only two bytes, too few for a
    // key id and a key.
    EXPECT_FALSE(parse_public_key(test::base64("untrusted comment: x\nRWQ=\n")));
}

TEST(UpdaterSignature, AcceptsOnlyGoodSignaturesOfTheTrustedKey) {
    const PublicKey key = test_public_key();
    const SigningKey signer = SigningKey::test_key();
    const std::string data = "new launcher bytes";
    // The last argument picks between minisign's two forms: true signs a hash of the data, false
    // the data itself. verify_signature must accept both.
    const std::string prehashed = test::minisign(signer, data, true);
    const std::string legacy = test::minisign(signer, data, false);
    // Feeds carry the .minisig text as base64; the text itself is accepted too.
    for (const auto& sig : {prehashed, legacy, test::base64(prehashed), test::base64(legacy)})
        EXPECT_TRUE(verify_signature(key, sig, data)) << sig;

    // The row with the same id gets past the id comparison and must fail on the signature itself;
    // the row with another id is refused with both ids in the message. The id bytes 01 02 ... 08
    // are printed last byte first, as 0807060504030201.
    struct Case {
        std::string name, signature, data, error;
    } cases[] = {
        {"tampered data", prehashed, data + "!",
         "update signature: the package does not match its signature"},
        {"tampered data, legacy", legacy, "New launcher bytes",
         "update signature: the package does not match its signature"},
        {"another key, same id", test::minisign(SigningKey::fresh(signer.key_id), data), data,
         "update signature: the package does not match its signature"},
        {"another key id",
         test::minisign(SigningKey::fresh(test::from_hex("0102030405060708")), data), data,
         "update signature: signed with key 0807060504030201, but the trusted key is "
         "5E2E94824C83DD11"},
        {"not a signature", "hello", data, "update signature: not a minisign signature"},
        {"empty", "", data, "update signature: not a minisign signature"},
    };
    for (const auto& c : cases) {
        auto verified = verify_signature(key, c.signature, c.data);
        ASSERT_FALSE(verified) << c.name;
        EXPECT_EQ(verified.error(), c.error) << c.name;
    }

    // The trusted comment cannot be swapped: its own signature covers it.
    std::string swapped = prehashed;
    // Old and new text are both 20 characters long, so only the digits change. The signature of
    // the data stays good, which leaves the comment's own signature as the only reason to refuse.
    swapped.replace(swapped.find("timestamp:1766000000"), 20, "timestamp:1999999999");
    auto refused = verify_signature(key, swapped, data);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "update signature: the trusted comment does not match its signature");
}

// A feed server: latest.json naming one package, and the package.
struct FeedServer {
    // The handlers capture `this`, so a FeedServer must stay at one address while its server runs.
    LocalServer server;
    std::string version = "0.1.5";
    std::string package = std::string(200'000, 'x');
    // Made once, in the constructor, from the package as it is then. A test that changes `package`
    // later serves bytes that no longer match it.
    std::string signature;
    int feed_status = 200;
    int package_status = 200;

    FeedServer() {
        signature = test::base64(test::minisign(SigningKey::test_key(), package));
        server.routes().Get("/launcher/latest.json", [this](const httplib::Request&,
                                                            httplib::Response& res) {
            res.status = feed_status;
            Json feed = {
                {"version", version},
                {"notes", "Faster start"},
                {"pub_date", "2026-12-18T12:00:00Z"},
                {"platforms",
                 {{kTarget,
                   {{"url", server.base() + "/pkg/kestran-launcher"}, {"signature", signature}}},
                  {"windows-x86_64",
                   {{"url", server.base() + "/pkg/setup.exe"}, {"signature", "x"}}}}}};
            res.set_content(feed.dump(), "application/json");
        });
        server.routes().Get("/pkg/kestran-launcher",
                            [this](const httplib::Request&, httplib::Response& res) {
                                res.status = package_status;
                                res.set_content(package, "application/octet-stream");
                            });
    }
    Settings settings() const {
        return {{server.base() + "/launcher/latest.json"}, SigningKey::test_key().settings_text()};
    }
};

TEST(UpdaterCheck, OffersOnlyANewerVersion) {
    FeedServer feed;
    auto offered = check_for_update(feed.settings(), "0.1.4", kTarget);
    ASSERT_TRUE(offered) << offered.error();
    // There are two levels: the outer result says whether the check worked, the inner optional
    // whether there is something to install. Finding no newer version is a success with an empty
    // optional.
    ASSERT_TRUE(offered->has_value());
    EXPECT_EQ((*offered)->version, "0.1.5");
    EXPECT_EQ((*offered)->notes, "Faster start");
    EXPECT_EQ((*offered)->pub_date, "2026-12-18T12:00:00Z");
    EXPECT_EQ((*offered)->url, feed.server.base() + "/pkg/kestran-launcher");

    // Equal, older, a prerelease of the running version, and equal with a v prefix: none of these
    // is newer than 0.1.4, and none may be reported as an error.
    for (const char* version : {"0.1.4", "0.1.3", "0.1.4-rc.1", "v0.1.4"}) {
        feed.version = version;
        auto none = check_for_update(feed.settings(), "0.1.4", kTarget);
        ASSERT_TRUE(none) << version << ": " << none.error();
        EXPECT_FALSE(none->has_value()) << version;
    }
}

TEST(UpdaterCheck, Failures) {
    FeedServer feed;
    const std::string url = feed.server.base() + "/launcher/latest.json";
    feed.feed_status = 404;
    auto missing = check_for_update(feed.settings(), "0.1.4", kTarget);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "update feed HTTP 404 Not Found for url (" + url + ")");

    feed.feed_status = 200;
    auto other_os = check_for_update(feed.settings(), "0.1.4", "linux-riscv64");
    ASSERT_FALSE(other_os);
    EXPECT_EQ(other_os.error(), "update feed: no package for linux-riscv64");

    const std::string refused = test::refused_base() + "/launcher/latest.json";
    // The key text "k" is no valid key, yet the error is about the connection, and the next check
    // even succeeds with it. Checking does not need the key; downloading and installing take it.
    auto unreachable = check_for_update({{refused}, "k"}, "0.1.4", kTarget);
    ASSERT_FALSE(unreachable);
    EXPECT_EQ(unreachable.error(), "error sending request for url (" + refused + ")");

    // A later endpoint stands in for one that fails.
    auto second = check_for_update({{refused, url}, "k"}, "0.1.4", kTarget);
    ASSERT_TRUE(second && second->has_value());

    // These go straight to parse_feed, without a server. Blank text counts as a missing version,
    // and a bad version is reported even though `platforms` is empty too. A package without a
    // signature is refused while the feed is read, before a download could start.
    struct Case {
        const char* body;
        const char* error;
    } bodies[] = {
        {"[1]", "update feed: the release description is not a JSON object"},
        {"{\"version\":\"  \"}", "update feed: missing version"},
        {"{\"version\":\"soon\",\"platforms\":{}}", "invalid version `soon`"},
        {"{\"version\":\"1.0.0\"}", "update feed: missing platforms"},
        {"{\"version\":\"1.0.0\",\"platforms\":{\"linux-x86_64\":{\"url\":\"http://h/p\"}}}",
         "update feed: the linux-x86_64 package has no signature"},
    };
    for (const auto& c : bodies) {
        auto parsed = parse_feed(c.body, kTarget);
        ASSERT_FALSE(parsed) << c.body;
        EXPECT_EQ(parsed.error(), c.error);
    }
    EXPECT_FALSE(settings_from_json(Json::object()));
    auto compiled = settings_from_json(Json(updater_settings()));
    ASSERT_TRUE(compiled);
    EXPECT_EQ(compiled->endpoints, std::vector<std::string>{UPDATE_FEED_URL});
}

// Collects what a download reports. The callbacks from observer() write through `this`, so the
// object must outlive the download that uses them.
struct Recorded {
    std::vector<std::string> events;
    std::optional<std::uint64_t> length;
    std::size_t received = 0;
    DownloadObserver observer() {
        return {[this](std::optional<std::uint64_t> l) {
                    events.push_back("Started");
                    length = l;
                },
                [this](std::size_t n) {
                    // How many pieces arrive can vary, so a run of progress calls is noted as one
                    // event, while the byte counts are still summed. Reading back() relies on
                    // "Started" having come first.
                    if (events.back() != "Progress") events.push_back("Progress");
                    received += n;
                },
                [this] { events.push_back("Finished"); }};
    }
};

TEST(UpdaterDownload, ReportsProgressAndKeepsOnlyAVerifiedPackage) {
    FeedServer feed;
    auto release = check_for_update(feed.settings(), "0.1.4", kTarget);
    ASSERT_TRUE(release && release->has_value());

    Recorded good;
    auto package = download_package(**release, test_public_key(), good.observer());
    ASSERT_TRUE(package) << package.error();
    EXPECT_EQ(*package, feed.package);
    EXPECT_EQ(good.events, (std::vector<std::string>{"Started", "Progress", "Finished"}));
    EXPECT_EQ(good.length, feed.package.size());
    EXPECT_EQ(good.received, feed.package.size());

    // Served bytes that differ from the signed ones: no package and no "Finished".
    feed.package[1000] = 'y';
    Recorded bad;
    auto refused = download_package(**release, test_public_key(), bad.observer());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "update signature: the package does not match its signature");
    // The signature can be confirmed only once the whole package is there, so progress is reported
    // even for bytes that are then refused.
    EXPECT_EQ(bad.events, (std::vector<std::string>{"Started", "Progress"}));

    // An HTTP error has to be caught before the first callback, so not even "Started" may be
    // recorded.
    feed.package_status = 500;
    Recorded failed;
    auto error = download_package(**release, test_public_key(), failed.observer());
    ASSERT_FALSE(error);
    EXPECT_EQ(error.error(),
              "update download HTTP 500 Internal Server Error for url (" + (*release)->url + ")");
    EXPECT_TRUE(failed.events.empty());
}

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

#ifndef _WIN32
// On Windows the package is an installer handed to the install helper, tested with the package.
TEST(UpdaterInstall, ReplacesTheExecutableOnlyWithAVerifiedPackage) {
    test::TempFolder folder("kestran updater");
    const fs::path exe = folder / "kestran-launcher";
    test::write_file(exe, "old launcher");
    // Mode 0640 has no execute bit, so the check below can tell that installing adds the owner's
    // bit (0100) and keeps the rest.
    fs::permissions(exe, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    const std::string package = "#!/bin/sh\necho new\n";
    Release release{"0.1.5", "", std::nullopt, "http://127.0.0.1/x",
                    test::minisign(SigningKey::test_key(), package)};

    // install_package verifies by itself and does not rely on the download having done so. A
    // refusal must leave the old file as it was.
    auto refused = install_package(release, test_public_key(), package + "tampered", exe);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "update signature: the package does not match its signature");
    EXPECT_EQ(read_all(exe), "old launcher");

    auto installed = install_package(release, test_public_key(), package, exe);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(read_all(exe), package);
    struct stat info {};
    ASSERT_EQ(::stat(exe.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0740u);  // the old mode, plus executable by its owner
    // Nothing left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);

    // The signature is good here, so the error comes from the file system: the parent folder does
    // not exist, and installing does not create it.
    auto no_folder = install_package(release, test_public_key(), package, folder / "gone" / "exe");
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error(), "update install: No such file or directory (os error 2)");
}
#endif

}  // namespace
}  // namespace kestran::updater
