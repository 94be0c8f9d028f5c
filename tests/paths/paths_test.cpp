#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/paths.h"

namespace kestran::paths {
namespace {

// The extraction check in its Windows form: join, normalise both, compare components.
std::optional<std::string> windows_check(std::string_view dest, std::string_view name) {
    std::string joined = windows_normalize(windows_join(dest, name));
    if (!windows_starts_with(joined, windows_normalize(dest))) return std::nullopt;
    return joined;
}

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

TEST(WindowsPaths, StartsWithComparesComponents) {
    EXPECT_TRUE(windows_starts_with("C:\\Play\\Client\\x", "C:\\Play\\Client"));
    EXPECT_TRUE(windows_starts_with("c:\\Play\\Client", "C:\\Play\\Client"));
    EXPECT_FALSE(windows_starts_with("C:\\Play\\ClientX\\x", "C:\\Play\\Client"));
    EXPECT_FALSE(windows_starts_with("C:\\Play", "C:\\Play\\Client"));
    EXPECT_FALSE(windows_starts_with("\\\\a\\b\\c", "\\\\a\\B\\c"));
    EXPECT_FALSE(windows_starts_with("C:x", "C:\\"));
    EXPECT_FALSE(windows_starts_with("\\x", "C:\\"));
}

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

TEST(PathText, Utf8RoundTrip) {
    const std::string name = "\xD0\x98\xD0\xB3\xD1\x80\xD0\xB0/\xE2\x82\xA7.txt";
    EXPECT_EQ(path_to_utf8(path_from_utf8(name)), name);
}

}  // namespace
}  // namespace kestran::paths
