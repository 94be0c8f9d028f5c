/*
 * Fixes the behaviour of path handling done on text: joining a name to a folder, normalising the
 * result and deciding by components whether it stays inside. windows_check chains these steps into
 * one verdict, while separate tests take each step alone and so show which one broke. Later tests
 * cover names Windows cannot store, letter-case folding, and the checks over whole lists of names,
 * where order decides which error is reported.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/paths.h"
#include "install/extract.h"
#include "install/windows_names.h"

namespace kestran::paths {
namespace {

// The extraction check in its Windows form: join, normalise both, compare components.
std::optional<std::string> windows_check(std::string_view dest, std::string_view name) {
    // Normalising must come before the comparison: C:\Play\Client\..\x.txt still begins with the
    // components of C:\Play\Client, and only as C:\Play\x.txt is it seen to be outside.
    std::string joined = windows_normalize(windows_join(dest, name));
    if (!windows_starts_with(joined, windows_normalize(dest))) return std::nullopt;
    return joined;
}

// The final path decides, not the spelling: ../Client/x.txt leaves the folder and comes back, so
// it is accepted, as is an absolute name that lands inside. Folder names compare with case, so
// C:\Play\client is outside; the drive letter does not, so c:\Play\Client is inside.
TEST(WindowsPaths, ExtractionExamplesUnderClientFolder) {
    struct Case {
        const char* name;
        const char* joined;
        bool accepted;
    };
    const Case cases[] = {
        {"bin/game.exe", "C:\\Play\\Client\\bin\\game.exe", true},
        {"../x.txt", "C:\\Play\\x.txt", false},
        {"../Client/x.txt", "C:\\Play\\Client\\x.txt", true},
        {"D:\\x.txt", "D:\\x.txt", false},
        {"\\x.txt", "C:\\x.txt", false},
        {"/x.txt", "C:\\x.txt", false},
        {"sub\\file.txt", "C:\\Play\\Client\\sub\\file.txt", true},
        {"a/./b/../c.txt", "C:\\Play\\Client\\a\\c.txt", true},
        {"", "C:\\Play\\Client", true},
        {"C:\\Play\\Client\\in.txt", "C:\\Play\\Client\\in.txt", true},
        {"c:\\Play\\Client\\in.txt", "c:\\Play\\Client\\in.txt", true},
        {"C:\\Play\\client\\in.txt", "C:\\Play\\client\\in.txt", false},
        {"C:x.txt", "C:x.txt", false},
        {"\\\\server\\share\\x.txt", "\\\\server\\share\\x.txt", false},
        {"//server/share/x.txt", "\\\\server\\share\\x.txt", false},
        {"\\\\?\\C:\\Play\\Client\\x.txt", "\\\\?\\C:\\Play\\Client\\x.txt", false},
        {"../../../../../x", "C:\\x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(windows_normalize(windows_join("C:\\Play\\Client", c.name)), c.joined);
        EXPECT_EQ(windows_check("C:\\Play\\Client", c.name).has_value(), c.accepted);
    }
}

// A name with its own drive replaces the whole base, while \x.txt keeps just the base's prefix,
// giving C:\x.txt or \\srv\share\x. Separators stay as written and an empty name adds a trailing
// one. A bare C: gets none, because C:\x would turn a drive-relative path into an absolute one.
TEST(WindowsPaths, Join) {
    struct Case {
        const char* base;
        const char* name;
        const char* joined;
    };
    const Case cases[] = {
        {"C:\\Play\\Client", "bin/game.exe", "C:\\Play\\Client\\bin/game.exe"},
        {"C:\\Play\\Client\\", "x", "C:\\Play\\Client\\x"},
        {"C:", "x", "C:x"},
        {"C:\\a", "", "C:\\a\\"},
        {"C:\\a", "D:\\x.txt", "D:\\x.txt"},
        {"C:\\a\\b", "\\x.txt", "C:\\x.txt"},
        {"\\\\srv\\share\\dir", "\\x", "\\\\srv\\share\\x"},
        {"\\\\?\\D:\\dir", "\\x", "\\\\?\\D:\\x"},
        {"", "x", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.name);
        EXPECT_EQ(windows_join(c.base, c.name), c.joined);
    }
}

// A .. removes the component before it and is dropped when none is left, so C:\..\..\x gives C:\x,
// and C:..\x gives C:x, still drive-relative. A share prefix cannot be climbed out of and gains a
// root separator even when it stands alone. Letter case is kept, and the result may be empty.
TEST(WindowsPaths, Normalize) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"C:\\a\\.\\b\\..\\c\\", "C:\\a\\c"},
        {"C:/a//b///", "C:\\a\\b"},
        {"C:\\..\\..\\x", "C:\\x"},
        {"C:..\\x", "C:x"},
        {"..\\..\\x", "x"},
        {"a\\..", ""},
        {".", ""},
        {"\\", "\\"},
        {"\\\\server\\share", "\\\\server\\share\\"},
        {"\\\\server\\share\\a\\..\\..", "\\\\server\\share\\"},
        {"\\\\?\\C:\\a\\..\\b", "\\\\?\\C:\\b"},
        {"\\\\?\\UNC\\srv\\sh\\x", "\\\\?\\UNC\\srv\\sh\\x"},
        {"\\\\.\\COM1", "\\\\.\\COM1\\"},
        {"C:\\Play\\CLIENT", "C:\\Play\\CLIENT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(windows_normalize(c.in), c.out);
    }
}

// The length leaves out the separator after the prefix: \\srv\share is 2 + 3 + 1 + 5 = 11
// characters. A server without a share is no prefix, nor is a digit before a colon.
TEST(WindowsPaths, PrefixKinds) {
    EXPECT_EQ(windows_prefix("C:\\x").kind, PrefixKind::Disk);
    EXPECT_EQ(windows_prefix("\\\\srv\\share\\x").kind, PrefixKind::Unc);
    EXPECT_EQ(windows_prefix("\\\\srv\\share\\x").length, 11u);
    EXPECT_EQ(windows_prefix("\\\\srv").kind, PrefixKind::None);
    EXPECT_EQ(windows_prefix("\\\\?\\C:\\x").kind, PrefixKind::VerbatimDisk);
    EXPECT_EQ(windows_prefix("\\\\?\\UNC\\srv\\sh\\x").kind, PrefixKind::VerbatimUnc);
    EXPECT_EQ(windows_prefix("\\\\?\\UNC\\srv\\sh\\x").length, 14u);
    EXPECT_EQ(windows_prefix("\\\\?\\pipe\\x").kind, PrefixKind::Verbatim);
    EXPECT_EQ(windows_prefix("\\\\.\\COM1").kind, PrefixKind::Device);
    EXPECT_EQ(windows_prefix("1:\\x").kind, PrefixKind::None);
    EXPECT_EQ(windows_prefix("x").kind, PrefixKind::None);
}

// Whole components must match, so ClientX is not under Client although the text begins alike.
// Prefix and root count as well: C:x lacks the root of C:\, and \x lacks its drive.
TEST(WindowsPaths, StartsWithComparesComponents) {
    EXPECT_TRUE(windows_starts_with("C:\\Play\\Client\\x", "C:\\Play\\Client"));
    EXPECT_TRUE(windows_starts_with("c:\\Play\\Client", "C:\\Play\\Client"));
    EXPECT_FALSE(windows_starts_with("C:\\Play\\ClientX\\x", "C:\\Play\\Client"));
    EXPECT_FALSE(windows_starts_with("C:\\Play", "C:\\Play\\Client"));
    EXPECT_FALSE(windows_starts_with("\\\\a\\b\\c", "\\\\a\\B\\c"));
    EXPECT_FALSE(windows_starts_with("C:x", "C:\\"));
    EXPECT_FALSE(windows_starts_with("\\x", "C:\\"));
}

// An absolute name replaces the base, and a .. at the root is dropped. The leading slash counts in
// the comparison, so /game/x is not under game.
TEST(PosixPaths, JoinNormalizeStartsWith) {
    EXPECT_EQ(posix_join("/opt/game", "bin/x"), "/opt/game/bin/x");
    EXPECT_EQ(posix_join("/opt/game/", "x"), "/opt/game/x");
    EXPECT_EQ(posix_join("/opt/game", "/etc/x"), "/etc/x");
    EXPECT_EQ(posix_join("/opt/game", ""), "/opt/game/");
    EXPECT_EQ(posix_normalize("/opt//game/./a/../b/"), "/opt/game/b");
    EXPECT_EQ(posix_normalize("/../../x"), "/x");
    EXPECT_EQ(posix_normalize("a/.."), "");
    EXPECT_EQ(posix_normalize("/"), "/");
    EXPECT_TRUE(posix_starts_with("/opt/game/x", "/opt/game"));
    EXPECT_TRUE(posix_starts_with("/opt/game", "/opt/game"));
    EXPECT_FALSE(posix_starts_with("/opt/gamex", "/opt/game"));
    EXPECT_FALSE(posix_starts_with("/opt/Game/x", "/opt/game"));
    EXPECT_FALSE(posix_starts_with("opt/game/x", "/opt/game"));
    EXPECT_FALSE(posix_starts_with("/game/x", "game"));
}

// Each form of name that Windows stores under another name or not at all, in any component.
TEST(WindowsNames, UnstorableComponents) {
    // A device name is matched without case on the part before the first dot, less trailing
    // spaces, so Aux.tar.gz and "CON .txt" are refused; COM9 counts, COM10 and LPT0 do not. A
    // colon after the drive prefix, or a dot or space at a component's end, is refused too, though
    // . and .. pass.
    const struct {
        const char* name;
        const char* component;  // nullptr: storable
    } cases[] = {
        {"CON", "CON"},
        {"con.txt", "con.txt"},
        {"Game/Aux.tar.gz", "Aux.tar.gz"},
        {"nul/inside.txt", "nul"},
        {"sub\\PRN", "PRN"},
        {"logs/COM1.log", "COM1.log"},
        {"com9", "com9"},
        {"LPT1", "LPT1"},
        {"lpt9.dat", "lpt9.dat"},
        {"COM\xC2\xB9", "COM\xC2\xB9"},
        {"lpt\xC2\xB3.txt", "lpt\xC2\xB3.txt"},
        {"CON .txt", "CON .txt"},
        {"CON/", "CON"},
        {"ab:c", "ab:c"},
        {"game.exe:stream", "game.exe:stream"},
        {"dir/x:$DATA", "x:$DATA"},
        {"C:\\Play\\x:y", "x:y"},
        {"\\\\server\\share\\nul", "nul"},
        {"trailing.", "trailing."},
        {"folder./x.txt", "folder."},
        {"...", "..."},
        {"blank ", "blank "},
        {"dir /x.txt", "dir "},
        {"ok/then/last. ", "last. "},
        // Storable: look-alikes of device names, and the path rules' own components.
        {"CONSOLE.txt", nullptr},
        {"COM10", nullptr},
        {"COM", nullptr},
        {"LPT0.txt", nullptr},
        {"nul_file", nullptr},
        {"xcon", nullptr},
        {".hidden", nullptr},
        {"a..b", nullptr},
        {"x/./y/../z.txt", nullptr},
        {"dir//file.txt", nullptr},
        {"folder/", nullptr},
        {"\xD0\x98\xD0\xB3\xD1\x80\xD0\xB0/readme.txt", nullptr},
        {"", nullptr},
        // A drive, drive-relative or not, is the path rules' to judge.
        {"C:relative.txt", nullptr},
        {"a:b", nullptr},
        {"C:\\Play\\Client\\x.txt", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = windows_unstorable_component(c.name);
        // A wrong verdict ends the test here, before the text is compared. That text is the
        // component as spelt, extension included, without its separators.
        ASSERT_EQ(got.has_value(), c.component != nullptr);
        if (got) EXPECT_EQ(*got, c.component);
    }
}

// Each row compares two folded texts with each other. The sigma row rules out folding to lower
// case: that would leave σς as it is but turn ΣΣ into σσ.
TEST(WindowsNames, FoldCaseMatchesLettersOnly) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"Data\\Readme.txt", "DATA\\README.TXT", true},
        {"\xC3\xA4rger", "\xC3\x84RGER", true},                                          // ä, Ä
        {"\xC5\x93uvre", "\xC5\x92UVRE", true},                                          // œ, Œ
        {"\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB", "\xD0\xA4\xD0\x90\xD0\x99\xD0\x9B", true},  // файл
        {"\xD1\x91", "\xD0\x81", true},                                                  // ё, Ё
        {"\xCF\x83\xCF\x82", "\xCE\xA3\xCE\xA3", true},  // σς, ΣΣ
        {"\xEF\xBD\x81", "\xEF\xBC\xA1", true},          // fullwidth a, A
        {"a.txt", "b.txt", false},
        {"\xC3\xA4", "a", false},
        {"\xC3\x97", "\xC3\xB7", false},  // × and ÷ are no pair
        {"\xFF\xC3", "\xFF\xC3", true},   // broken bytes stay as they are
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(windows_fold_case(c.a) == windows_fold_case(c.b), c.same);
    }
    // This fixes the folded text itself: capitals, with the invalid byte kept.
    EXPECT_EQ(windows_fold_case("abc\xFF"), "ABC\xFF");
}

}  // namespace
}  // namespace kestran::paths

namespace kestran {
namespace {

// Both checks cover only names that land inside dest, decided with case as in windows_check:
// ../client/X.txt lands in C:\Play\client, counts as outside and so cannot clash. Clashes are
// found on the resolved path, so C:\Play\Client\a.txt meets A.TXT, and the error quotes the first
// spelling of the earlier path. Folders such as bin/ and Bin/ may differ in case, but aux/ is
// still refused.
TEST(WindowsEntryNames, RefusedNamesAndFilesThatFoldTogether) {
    const std::string dest = "C:\\Play\\Client";
    const struct {
        std::vector<std::string> names;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {{"bin/game.exe", "readme.txt", "bin/", "Bin/"}, nullptr},
        {{"ok.txt", "Sub/CON.txt", "later.txt"}, "zip path traversal blocked: Sub/CON.txt"},
        {{"aux/"}, "zip path traversal blocked: aux/"},
        {{"game.exe:hidden"}, "zip path traversal blocked: game.exe:hidden"},
        {{"Data/Readme.txt", "x", "data/README.TXT"},
         "zip entries name the same file: Data/Readme.txt and data/README.TXT"},
        // One path spelt twice is no clash of letter case; another case through it is.
        {{"a/b.txt", "a\\b.txt", "a/./b.txt"}, nullptr},
        {{"a/./c.txt", "a/c.txt", "A/C.txt"},
         "zip entries name the same file: a/./c.txt and A/C.txt"},
        // The first name that cannot be held wins over a later collision, and the other way.
        {{"x.txt", "X.TXT", "nul"}, "zip entries name the same file: x.txt and X.TXT"},
        {{"nul", "x.txt", "X.TXT"}, "zip path traversal blocked: nul"},
        // Names outside the folder are the extraction's to refuse, at their place.
        {{"../Client/x.txt", "../client/X.txt"}, nullptr},
        {{"../CON", "C:relative.txt", "D:\\nul"}, nullptr},
        {{"C:\\Play\\Client\\x.txt", "c:\\play\\client\\X.TXT"}, nullptr},
        {{"C:\\Play\\Client\\a.txt", "A.TXT"},
         "zip entries name the same file: C:\\Play\\Client\\a.txt and A.TXT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.names.front());
        const auto got = check_windows_entry_names(c.names, dest);
        if (c.error == nullptr) {
            // The streamed text is evaluated only when the expectation fails, so an accepted
            // result is not asked for its error.
            EXPECT_TRUE(got) << got.error();
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), c.error);
        }
    }
    // The hash check takes no folder. It refuses a reserved name with the same text as the entry
    // check, but lets names that differ only in case pass, here with equal hashes.
    FileHashes hashes{{"bin/game.exe", "00"}, {"Content/LPT3.pak", "11"}};
    const auto refused = check_windows_hash_names(hashes);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "zip path traversal blocked: Content/LPT3.pak");
    EXPECT_TRUE(check_windows_hash_names({{"bin/game.exe", "00"}, {"Bin/Game.exe", "00"}}));
}

}  // namespace
}  // namespace kestran

namespace kestran::paths {
namespace {

// Every byte must come back, so a conversion that loses characters outside ASCII, or turns the
// slash into a backslash, fails here.
TEST(PathText, Utf8RoundTrip) {
    const std::string name = "\xD0\x98\xD0\xB3\xD1\x80\xD0\xB0/\xE2\x82\xA7.txt";
    EXPECT_EQ(path_to_utf8(path_from_utf8(name)), name);
}

}  // namespace
}  // namespace kestran::paths
