// The Run-key value that starts the program at log-on (headless; the registry is the private
// Wine prefix's).

#include <gtest/gtest.h>

#include <windows.h>

#include "shell/win32/run_key.h"

namespace kestran::shell::win32 {
namespace {

// Checks how the command line of a Run value is built, how values are written, read, replaced and
// deleted, and how system errors are worded. The round trip uses this separate key, passed
// explicitly, to stay off the real log-on list. One test omits the key to show that the default is
// the current user's system Run key, and deletes its entry at the end.
constexpr wchar_t kTestKey[] = L"Software\\KestranTests\\Run";

TEST(RunKey, TheValueQuotesTheProgramAndAddsTheArguments) {
    struct Case {
        std::string program;
        std::vector<std::string> args;
        std::optional<std::string> text;
    };
    // The program is quoted even without spaces, an argument only when it needs it: "two words"
    // gains quotes and an empty one becomes a bare pair, so it is not lost. A quote inside the
    // program path yields no text.
    const std::vector<Case> cases = {
        {R"(C:\Program Files\KESTRAN\kestran-launcher.exe)",
         {"--minimized"},
         R"("C:\Program Files\KESTRAN\kestran-launcher.exe" --minimized)"},
        {R"(C:\Games\kestran.exe)", {"--minimized"}, R"("C:\Games\kestran.exe" --minimized)"},
        {R"(C:\Games\kestran.exe)", {}, R"("C:\Games\kestran.exe")"},
        {R"(C:\Games\kestran.exe)", {"two words", ""}, R"("C:\Games\kestran.exe" "two words" "")"},
        {"C:\\bad\"name.exe", {"--minimized"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(run_value_text(c.program, c.args), c.text);
    }
}

TEST(RunKey, WriteReadAndDeleteAValue) {
    // Spaces, quotes and Cyrillic letters must all come back unchanged.
    const std::string text = R"("C:\Program Files\KESTRAN\Лаунчер.exe" --minimized)";
    ASSERT_TRUE(write_run_value("kestran-launcher", text, kTestKey));
    EXPECT_EQ(read_run_value("kestran-launcher", kTestKey), text);
    // Writing again replaces it.
    ASSERT_TRUE(write_run_value("kestran-launcher", "\"C:\\other.exe\"", kTestKey));
    EXPECT_EQ(read_run_value("kestran-launcher", kTestKey), "\"C:\\other.exe\"");

    ASSERT_TRUE(delete_run_value("kestran-launcher", kTestKey));
    EXPECT_EQ(read_run_value("kestran-launcher", kTestKey), std::nullopt);
    // Gone already, or the key itself missing: still fine.
    EXPECT_TRUE(delete_run_value("kestran-launcher", kTestKey));
    EXPECT_TRUE(delete_run_value("kestran-launcher", L"Software\\KestranTests\\NoSuchKey"));
}

TEST(RunKey, TheSystemRunKeyIsTheDefault) {
    ASSERT_TRUE(write_run_value("kestran-test-entry", "\"C:\\x.exe\" --minimized"));
    HKEY key = nullptr;
    // Reads through the registry API itself, because write and read helpers sharing a wrong
    // default key would still agree with each other.
    ASSERT_EQ(
        ::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0,
                        KEY_QUERY_VALUE, &key),
        ERROR_SUCCESS);
    wchar_t value[64]{};
    // Counted in bytes, not characters. The zeroed buffer keeps the 22-character value terminated
    // for the comparison.
    DWORD size = sizeof(value);
    DWORD type = 0;
    EXPECT_EQ(::RegQueryValueExW(key, L"kestran-test-entry", nullptr, &type,
                                 reinterpret_cast<BYTE*>(value), &size),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_STREQ(value, L"\"C:\\x.exe\" --minimized");
    EXPECT_TRUE(delete_run_value("kestran-test-entry"));
}

TEST(RunKey, ErrorsCarryTheSystemsTextAndCode) {
    const std::string text = system_error_text(ERROR_ACCESS_DENIED);
    EXPECT_TRUE(text.ends_with(" (os error 5)")) << text;
    // The suffix alone would pass the check above, so this requires some message text before it.
    EXPECT_GT(text.size(), std::string(" (os error 5)").size());
}

}  // namespace
}  // namespace kestran::shell::win32
