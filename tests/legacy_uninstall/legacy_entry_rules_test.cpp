// The script's tests of one Uninstall entry, run in C++ (the same rules the script is written
// from): which entries count as an older launcher.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "legacy_uninstall/legacy_uninstall.h"

namespace kestran {
namespace {

// Calls legacy_entry_counts directly with hand-made entries, so no script runs. An entry counts
// only if its name fits, its version is not the current one, its location is not the own folder,
// and it has an uninstall command outside that folder. The tests mostly start from an entry that
// passes all of these and change one field, so a false result points to a single rule.
constexpr const char* OWN_FOLDER = R"(C:\Program Files\KESTRANLauncher)";

// The entry the launcher's own package writes.
UninstallEntry own_package_entry() {
    // The location ends in a backslash that OWN_FOLDER lacks, so the folder match has to ignore
    // it. The command names no folder, which leaves version and location to decide.
    return {"KESTRAN Launcher", "0.1.4", R"(C:\Program Files\KESTRANLauncher\)", std::nullopt,
            "MsiExec.exe /X{D4ECDE45-389D-5B57-8026-315327A4C508}"};
}

// With a fitting name this entry counts against version 0.1.4 and OWN_FOLDER; each test spoils or
// varies one part of it.
UninstallEntry older_launcher(std::optional<std::string> name) {
    return {std::move(name), "1.0.2", R"(C:\Games\Old KESTRAN)", std::nullopt,
            R"("C:\Games\Old KESTRAN\unins000.exe")"};
}

TEST(LegacyEntryRules, TheOwnPackagesEntryIsSkippedByVersionAndByFolder) {
    const UninstallEntry own = own_package_entry();
    EXPECT_FALSE(legacy_entry_counts(own, "0.1.4", OWN_FOLDER));
    EXPECT_FALSE(legacy_entry_counts(own, "0.1.4", R"(D:\Elsewhere)"));  // the version alone
    EXPECT_FALSE(legacy_entry_counts(own, "0.0.9", OWN_FOLDER));         // the folder alone
    // Only equality of versions matters, not order: 0.1.4 still counts when the current version is
    // the lower 0.0.9.
    EXPECT_TRUE(legacy_entry_counts(own, "0.0.9", R"(D:\Elsewhere)"));   // neither: an older one
    EXPECT_TRUE(legacy_entry_counts(own, "0.0.9", ""));                  // own folder unknown
}

TEST(LegacyEntryRules, NamesMustCarryTheProductWordAndTheMakersOnlyWithLauncher) {
    struct Case {
        std::optional<std::string> name;
        bool counts;
    };
    // The product word is enough by itself, in any letter case. Once the maker's word is there
    // too, "launcher" is also required: the name ending in Tools fails and the one ending in
    // Launcher passes.
    const std::vector<Case> cases = {
        {std::nullopt, false},
        {"", false},
        {"Some Other Game", false},
        {"KESTRAN", true},
        {"kestran launcher (old)", true},
        {"The Kestran Client", true},
        {"Ostrandel KESTRAN Tools", false},
        {"Ostrandel KESTRAN Launcher", true},
        {"OSTRANDEL kestran LAUNCHER", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(legacy_entry_counts(older_launcher(c.name), "0.1.4", OWN_FOLDER), c.counts)
            << c.name.value_or("(none)");
}

TEST(LegacyEntryRules, TheCurrentVersionIsComparedWithoutLetterCase) {
    struct Case {
        std::optional<std::string> version;
        std::string current;
        bool counts;
    };
    // The text is compared untrimmed, so "0.1.4 " with its trailing space differs from "0.1.4" and
    // counts. A missing version does not equal an empty current one, but an empty version does.
    const std::vector<Case> cases = {
        {"0.1.4", "0.1.4", false}, {"1.0-Beta", "1.0-beta", false}, {"0.1.4 ", "0.1.4", true},
        {"0.1.3", "0.1.4", true},  {std::nullopt, "", true},  // $null -eq '' is false
        {"", "", false},
    };
    for (const auto& c : cases) {
        UninstallEntry entry = older_launcher("KESTRAN Launcher");
        entry.display_version = c.version;
        EXPECT_EQ(legacy_entry_counts(entry, c.current, OWN_FOLDER), c.counts)
            << c.version.value_or("(none)") << " / " << c.current;
    }
}

TEST(LegacyEntryRules, TheOwnFolderMatchesInAnySpelling) {
    struct Case {
        std::optional<std::string> location;
        bool counts;
    };
    // Slash direction, letter case and any number of trailing separators are ignored, but the
    // whole path must match: a subfolder such as Client, or the shorter KESTRAN, is another
    // folder. An empty or missing location matches nothing, so the entry still counts.
    const std::vector<Case> cases = {
        {R"(C:\Program Files\KESTRANLauncher)", false},
        {R"(C:\Program Files\KESTRANLauncher\\)", false},
        {"C:/Program Files/KESTRANLauncher/", false},
        {R"(c:\program files\kestranlauncher)", false},
        {R"(C:\Program Files\KESTRANLauncher\Client)", true},
        {R"(C:\Program Files\KESTRAN)", true},
        {"", true},
        {std::nullopt, true},
    };
    for (const auto& c : cases) {
        UninstallEntry entry = older_launcher("KESTRAN Launcher");
        entry.install_location = c.location;
        EXPECT_EQ(legacy_entry_counts(entry, "0.1.4", OWN_FOLDER), c.counts)
            << c.location.value_or("(none)");
    }
}

TEST(LegacyEntryRules, AnEntryNeedsAnUninstallCommandThatIsNotInTheOwnFolder) {
    struct Case {
        std::optional<std::string> quiet;
        std::optional<std::string> plain;
        bool counts;
    };
    // One command is chosen first, the quiet one unless it is missing or empty, and only that one
    // is tested. In the last case the plain command lies in the own folder, yet the entry counts
    // because the quiet one does not.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, false},
        {"", "", false},
        {std::nullopt, "MsiExec.exe /I{0A1B}", true},
        {"", "MsiExec.exe /I{0A1B}", true},  // an empty quiet command falls back
        {R"("C:\Games\Old\unins000.exe" /SILENT)", std::nullopt, true},
        // The quiet command is the one tested; the own folder in any letter case skips it.
        {R"("c:\program files\kestranlauncher\uninstall.exe")", "MsiExec.exe /I{0A1B}", false},
        {"MsiExec.exe /X{0A1B}", R"("C:\Program Files\KESTRANLauncher\uninstall.exe")", true},
    };
    for (const auto& c : cases) {
        UninstallEntry entry = older_launcher("KESTRAN Launcher");
        // A location outside the own folder keeps the location rule from deciding, so the result
        // depends on the two commands.
        entry.install_location = R"(C:\Games\Old)";
        entry.quiet_uninstall_string = c.quiet;
        entry.uninstall_string = c.plain;
        EXPECT_EQ(legacy_entry_counts(entry, "0.1.4", OWN_FOLDER), c.counts)
            << c.quiet.value_or("(none)") << " / " << c.plain.value_or("(none)");
    }
}

}  // namespace
}  // namespace kestran
