/*
 * Compares the data built into the program with its sources: embedded assets with the files under
 * FIXTURE_DIST, the permission table with a list of expected grants, and the generated context
 * with the configured values. The asset tests share one table from fixture_assets and work out
 * their expectations afresh from the directory, so adding a fixture file needs no change here. The
 * permission and context tests hold fixed counts and sizes, which have to be updated together with
 * the configuration.
 */
#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "config/asset_table.h"
#include "config/generated_context.h"
#include "config/permission_table.h"
#include "platform/sha256.h"
#include "support/base64.h"

namespace kestran::test {
// Returned by const reference and used by several tests, so a test that needs altered entries has
// to work on its own copy.
const AssetTable& fixture_assets();
}

using namespace kestran;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps line endings as they are on disk, which the byte comparison with the decoded
// asset relies on. A file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string sha256_b64(const std::string& data) {
    platform::Sha256 sha;
    sha.update(data.data(), data.size());
    const auto digest = sha.finish();
    return test::base64_encode(
        std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

// Gives paths in the form of the table's keys: a leading slash and forward slashes on each
// platform, as in "/assets/app.js". Directory iteration has no fixed order, so callers look paths
// up or sort what they derive from them.
std::vector<std::string> fixture_paths() {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(FIXTURE_DIST)) {
        if (e.is_regular_file())
            out.push_back("/" + fs::relative(e.path(), FIXTURE_DIST).generic_string());
    }
    return out;
}

}  // namespace

TEST(AssetTable, EveryPathDecodesToItsFile) {
    const AssetTable& table = test::fixture_assets();
    const auto paths = fixture_paths();
    // The loop below only proves that each file is in the table; equal counts also rule out
    // entries with no file behind them.
    ASSERT_EQ(table.entries.size(), paths.size());
    for (const auto& path : paths) {
        auto bytes = table.get(path);
        ASSERT_TRUE(bytes) << path;
        // The leading slash is dropped because joining a path that starts at the root would
        // discard FIXTURE_DIST.
        EXPECT_EQ(*bytes, read_file(fs::path(FIXTURE_DIST) / path.substr(1))) << path;
    }
}

TEST(AssetTable, LookupMatchesExactBytesOnly) {
    const AssetTable& table = test::fixture_assets();
    // Each entry is a near miss: no leading slash, other case, a directory, the empty path, a
    // trailing space and a trailing slash. None may be normalised into a match.
    for (const char* path :
         {"index.html", "/INDEX.HTML", "/assets/", "", "/index.html ", "/assets/app.js/"}) {
        EXPECT_FALSE(table.get(path)) << path;
    }
}

TEST(AssetTable, ScriptHashesAreSortedDigestsOfEveryScript) {
    const AssetTable& table = test::fixture_assets();
    std::vector<std::string> expected;
    for (const auto& path : fixture_paths()) {
        if (path.ends_with(".js"))
            expected.push_back("'sha256-" + sha256_b64(*table.get(path)) + "'");
    }
    // Sorted as whole strings, since the table's records are compared position by position.
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(table.script_hashes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(table.script_hashes[i].text, expected[i]);
        // The 32-byte digest takes 44 base64 characters; the opening 'sha256- adds 8 and the
        // closing quote 1, 53 in all.
        EXPECT_EQ(table.script_hashes[i].text.size(), 53u);
        EXPECT_EQ(table.script_hashes[i].kind, HashRecord::Kind::Script);
    }
    // The page map is empty, so every page gets the script records alone.
    EXPECT_EQ(table.hashes_for("/index.html").size(), expected.size());
    EXPECT_EQ(table.hashes_for("/other.html").size(), expected.size());
}

TEST(AssetTable, IterationYieldsStoredBytesInEntryOrder) {
    const AssetTable& table = test::fixture_assets();
    std::vector<std::string_view> seen;
    table.for_each([&](std::string_view path, std::string_view stored) {
        seen.push_back(path);
        // The path was pushed just before, so seen.size() - 1 is the index of the entry being
        // visited. Sizes are compared with the stored data, not with the decoded file.
        EXPECT_EQ(stored.size(), table.entries[seen.size() - 1].data.size());
    });
    ASSERT_EQ(seen.size(), table.entries.size());
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], table.entries[i].path);
}

TEST(AssetTable, ACorruptStreamGivesNothingAndSparesTheOthers) {
    const AssetTable& base = test::fixture_assets();
    // The damage is done to a copy, which leaves the shared table intact for other tests. Two
    // entries are replaced, so the fixture must hold at least that many.
    std::vector<AssetEntry> entries(base.entries.begin(), base.entries.end());
    const std::string garbage = "\x1b\xff\xff\xff not brotli";
    // Half of a real stream starts out valid and then breaks off, a different failure from bytes
    // that are wrong near the start.
    const std::string truncated(entries[0].data.substr(0, entries[0].data.size() / 2));
    entries[0].data = truncated;
    entries[1].data = garbage;
    AssetTable broken = base;
    broken.entries = entries;
    EXPECT_FALSE(broken.get(std::string(entries[0].path)));
    EXPECT_FALSE(broken.get(std::string(entries[1].path)));
    for (std::size_t i = 2; i < entries.size(); ++i)
        EXPECT_TRUE(broken.get(std::string(entries[i].path)));
}

TEST(PermissionTable, GrantsTheListedKeysToWindowMainOnly) {
    const PermissionTable table = build_permission_table();
    EXPECT_EQ(table.allowed.size(), 114u);
    EXPECT_TRUE(table.denied.empty());
    std::set<std::string> groups;
    for (const auto& [key, grants] : table.allowed) {
        ASSERT_TRUE(key.starts_with("plugin:")) << key;
        // Takes the part between "plugin:" and the bar. For "plugin:window|hide" the bar is at 13,
        // and 13 - 7 = 6 characters give "window".
        groups.insert(key.substr(7, key.find('|') - 7));
        ASSERT_EQ(grants.size(), 1u);
        EXPECT_EQ(grants[0].window_patterns, std::vector<std::string>{"main"});
        EXPECT_FALSE(grants[0].remote_url);
        EXPECT_FALSE(grants[0].scope_id);
    }
    EXPECT_EQ(groups.size(), 13u);

    // The refused keys sit close to granted ones: toggle_maximize is listed but maximize is not,
    // and a capital letter anywhere makes a different key.
    struct Case {
        const char* key;
        bool allowed;
    } cases[] = {
        {"plugin:window|toggle_maximize", true},
        {"plugin:window|minimize", true},
        {"plugin:window|is_visible", true},
        {"plugin:window|start_dragging", true},
        {"plugin:window|hide", false},
        {"plugin:window|show", false},
        {"plugin:window|set_focus", false},
        {"plugin:window|maximize", false},
        {"plugin:window|set_title", false},
        {"plugin:webview|create_webview_window", false},
        {"plugin:shell|execute", true},
        {"plugin:shell|spawn", true},
        {"plugin:shell|kill", false},
        {"plugin:shell|stdin_write", false},
        {"plugin:Window|minimize", false},
        {"plugin:window|Minimize", false},
        {"plugin:updater|install", true},
        {"plugin:autostart|is_enabled", true},
        {"launch_game", false},
    };
    for (const auto& c : cases) EXPECT_EQ(table.allows(c.key, "main", true), c.allowed) << c.key;
    // This line and the next each change one argument of a call that the table above shows as
    // allowed, so the refusal can only come from that argument.
    EXPECT_FALSE(table.allows("plugin:window|minimize", "other", true));
    EXPECT_FALSE(table.allows("plugin:window|minimize", "main", false));
    EXPECT_EQ(acl_refusal_text("plugin:window|hide"),
              "Command plugin:window|hide not allowed by ACL");
}

TEST(GeneratedContext, CarriesTheCompiledInConfiguration) {
    const GeneratedContext context = build_generated_context(test::fixture_assets());
    ASSERT_EQ(context.config.windows.size(), 1u);
    const WindowSpec& w = context.config.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(std::tie(w.width, w.height, w.min_width, w.min_height),
              std::make_tuple(1280.0, 800.0, 1024.0, 680.0));
    EXPECT_FALSE(w.decorations);
    EXPECT_FALSE(w.center);
    EXPECT_FALSE(w.x);
    EXPECT_EQ(context.config.identifier, "com.ostrandel.kestran.launcher");
    EXPECT_EQ(context.package.version.text(), "0.1.4");
    EXPECT_EQ(context.package.package_name, "kestran-launcher");
    EXPECT_EQ(context.permissions.allowed.size(), 114u);

    const std::string updater = context.config.plugins.at("updater").dump();
    // Checks member order in the dumped text. A missing member gives npos, the largest position,
    // so it fails the comparison in which it stands on the left; the key itself is checked
    // separately below.
    EXPECT_LT(updater.find("\"active\":true"), updater.find("\"dialog\":false"));
    EXPECT_LT(updater.find("\"dialog\""), updater.find("\"endpoints\""));
    EXPECT_LT(updater.find("\"endpoints\""), updater.find("\"pubkey\""));
    // Exactly the configured key; a build configured without one carries none.
    const std::string pubkey = context.config.plugins.at("updater")["pubkey"];
    EXPECT_EQ(pubkey, CONFIGURED_UPDATER_PUBKEY);
    if (!pubkey.empty()) {
        // 113 bytes fill 38 groups of three, the last one padded, and 38 * 4 = 152 characters.
        EXPECT_EQ(pubkey.size(), 152u);
        const auto decoded = test::base64_decode(pubkey);
        ASSERT_TRUE(decoded);
        ASSERT_EQ(decoded->size(), 113u);
        const std::string& file = *decoded;
        EXPECT_TRUE(file.starts_with("untrusted comment: minisign public key "));
        EXPECT_EQ(file.back(), '\n');
    }
    const std::string feed = context.config.plugins.at("updater")["endpoints"][0];
    EXPECT_EQ(feed.size(), 68u);
    EXPECT_TRUE(feed.starts_with("https://"));
    EXPECT_TRUE(feed.ends_with("/launcher/latest.json"));

    ASSERT_TRUE(context.default_window_icon);
#ifdef _WIN32
    // The icon resource, at the system's large-icon size.
    const auto size = static_cast<unsigned>(::GetSystemMetrics(SM_CXICON));
#else
    const unsigned size = 128;
#endif
    EXPECT_EQ(context.default_window_icon->width, size);
    // Four bytes per pixel with no row padding: 128 * 128 * 4 = 65536 at the fixed size.
    EXPECT_EQ(context.default_window_icon->rgba.size(), size * size * 4u);
}
