// The updater group as the page calls it: check, download with its progress events, install
// with a restart, and the failures that must leave the launcher's file alone.

#include <httplib.h>

#include <fstream>

#include "shell_fixture.h"
#include "support/local_server.h"
#include "support/temp_folder.h"
#include "updater/test_signer.h"

namespace kestran::test {

namespace {

// Reads the bytes unchanged, since binary mode keeps line ends and the buffer iterator skips no
// whitespace. A file that cannot be opened reads as an empty string, which differs from both
// launcher contents the tests compare with.
std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class UpdaterShellTest : public ShellFixture {
  protected:
    // Signed with the test key; `pubkey` is the key the launcher trusts.
    void serve(std::string version, std::string signed_bytes, std::string served_bytes,
               std::string pubkey = SigningKey::test_key().settings_text()) {
        // Kept in a member because the package route reads it when a request arrives, long after
        // this call has returned.
        package_ = std::move(served_bytes);
        // The signature covers `signed_bytes` while the route hands out `served_bytes`. Equal
        // arguments make a valid package; different ones make a download whose signature cannot
        // match.
        const std::string signature = base64(minisign(SigningKey::test_key(), signed_bytes));
        // The version and signature are locals, so the route copies them; `this` is captured for
        // the server's address.
        server_.routes().Get("/launcher/latest.json", [this, version, signature](
                                                          const httplib::Request&,
                                                          httplib::Response& res) {
            Json feed = {
                {"version", version},
                {"notes", "Notes"},
                {"pub_date", "2026-12-18T12:00:00Z"},
                {"platforms",
                 {{"linux-x86_64", {{"url", server_.base() + "/pkg"}, {"signature", signature}}}}}};
            res.set_content(feed.dump(), "application/json");
        });
        server_.routes().Get("/pkg", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(package_, "application/octet-stream");
        });
        // The tests call serve() before start_shell(), so the endpoint, the key and the executable
        // path are in place when the shell starts.
        updater_settings_ = {{"active", true},
                             {"dialog", false},
                             {"endpoints", {server_.base() + "/launcher/latest.json"}},
                             {"pubkey", pubkey}};
        // A small file in the temporary folder plays the installed launcher, so an install
        // replaces this file and not the running test program. Its known text shows later whether
        // it was touched.
        write_file(folder_ / "kestran-launcher", "old launcher");
        update_executable_ = folder_ / "kestran-launcher";
    }

    // check, then download with the progress events collected (repeats folded).
    Json check_and_download() {
        // The script catches a failed download and returns it as text beside the events, so a test
        // can check how far the download came. Consecutive equal events fold into one, because the
        // number of chunks is up to the transport: Started, Progress, Progress, Finished becomes
        // three entries, while `bytes` still adds up each chunk.
        return *eval(R"(
            const I = window.__KESTRAN_INTERNALS__;
            const meta = await I.invoke("plugin:updater|check", {});
            if (!meta) return {meta};
            const events = [];
            let bytes = 0;
            const unlisten = await I.listen("updater-test", (p) => {
                if (p.event === "Progress") bytes += p.data.chunkLength;
                if (events[events.length - 1] !== p.event) events.push(p.event);
            });
            let error = null;
            try {
                await I.invoke("plugin:updater|download", {rid: meta.rid, onEvent: "updater-test"});
            } catch (e) { error = String(e); }
            unlisten();
            return {meta, events, bytes, error};
        )");
    }

    LocalServer server_;
    TempFolder folder_{"kestran updater shell"};
    std::string package_;
};

TEST_F(UpdaterShellTest, ChecksDownloadsAndInstallsWithARestart) {
    // Large enough that it may arrive in several chunks; the sum of the chunk lengths must still
    // be 300000.
    const std::string package(300'000, 'n');
    serve("0.1.5", package, package);
    start_shell();
    Json run = check_and_download();
    Json meta = run["meta"];
    EXPECT_EQ(meta["version"], "0.1.5");
    EXPECT_EQ(meta["currentVersion"], "0.1.4");
    EXPECT_EQ(meta["date"], "2026-12-18T12:00:00Z");
    EXPECT_EQ(meta["body"], "Notes");
    EXPECT_EQ(run["events"], Json({"Started", "Progress", "Finished"}));
    EXPECT_EQ(run["bytes"], package.size());
    EXPECT_EQ(run["error"], nullptr);

    // Downloading alone must leave the launcher's file as it was; the swap belongs to the install
    // call below.
    EXPECT_EQ(read_all(update_executable_), "old launcher");
    Json installed = page_invoke("plugin:updater|install",
                                 {{"rid", meta["rid"]}, {"restartAfterInstall", true}});
    EXPECT_EQ(installed, Json({{"value", nullptr}}));
    EXPECT_EQ(read_all(update_executable_), package);
    // The install call answers the page first, and the exit follows through the loop, so the test
    // pumps until an exit code is set.
    ASSERT_TRUE(pump_until([&] { return app_->exit_code().has_value(); }));
    EXPECT_EQ(app_->restart_program(), update_executable_);
}

TEST_F(UpdaterShellTest, APackageThatFailsItsSignatureIsNeverInstalled) {
    serve("0.1.5", "the signed launcher", "a different launcher");
    start_shell();
    Json run = check_and_download();
    // Progress without Finished: the bytes did arrive, and the signature check stopped the
    // download before it was declared complete.
    EXPECT_EQ(run["events"], Json({"Started", "Progress"}));
    EXPECT_EQ(run["error"], "update signature: the package does not match its signature");
    // The rejected bytes are not kept for a later install, so this handle still counts as not
    // downloaded.
    EXPECT_EQ(page_invoke("plugin:updater|install", {{"rid", run["meta"]["rid"]}}),
              Json({{"error", "the update has not been downloaded yet"}}));
    // The combined call downloads again by itself and must meet the same check, even with a
    // restart asked for.
    EXPECT_EQ(page_invoke("plugin:updater|download_and_install",
                          {{"rid", run["meta"]["rid"]}, {"restartAfterInstall", true}}),
              Json({{"error", "update signature: the package does not match its signature"}}));
    EXPECT_EQ(read_all(update_executable_), "old launcher");
    EXPECT_FALSE(app_->restart_program());

    // Released handles are gone.
    EXPECT_EQ(page_invoke("plugin:resources|close", {{"rid", run["meta"]["rid"]}}),
              Json({{"value", nullptr}}));
    // The error text carries the id as JSON prints it, so an id of 3 gives "resource id 3 is
    // invalid".
    EXPECT_EQ(page_invoke("plugin:updater|download", {{"rid", run["meta"]["rid"]}}),
              Json({{"error", "resource id " + run["meta"]["rid"].dump() + " is invalid"}}));
}

TEST_F(UpdaterShellTest, ABuildWithoutAnUpdateKeyRefusesATestKeyPackage) {
    const std::string package(1000, 'n');
    serve("0.1.5", package, package, "");
    start_shell();
    const std::string refused =
        "update signature: this launcher was built without an update key "
        "(KESTRAN_UPDATER_PUBKEY) and installs no update";
    // The check still offers 0.1.5, since it compares versions; the refusal comes with the
    // download. The package and its signature do match here, so the error is about the launcher's
    // own key.
    Json run = check_and_download();
    EXPECT_EQ(run["meta"]["version"], "0.1.5");
    EXPECT_EQ(run["error"], refused);
    EXPECT_EQ(page_invoke("plugin:updater|download_and_install",
                          {{"rid", run["meta"]["rid"]}, {"restartAfterInstall", true}}),
              Json({{"error", refused}}));
    EXPECT_EQ(read_all(update_executable_), "old launcher");
    EXPECT_FALSE(app_->restart_program());
}

TEST_F(UpdaterShellTest, NothingNewerAnswersNull) {
    // The feed offers the version the launcher already has, 0.1.4. That is an ordinary answer of
    // null and no error.
    serve("0.1.4", "x", "x");
    start_shell();
    EXPECT_EQ(page_invoke("plugin:updater|check"), Json({{"value", nullptr}}));
}

}  // namespace

}  // namespace kestran::test
