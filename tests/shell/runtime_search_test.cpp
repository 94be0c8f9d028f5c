// Where the Windows host takes the WebView2 runtime from: the rules, on any platform.

#include "shell/win32/runtime_search.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using namespace kestran::shell::win32;

// Exactly four parts, each made of digits only. The last bad sample shows a limit on a part's
// length as well: 1234567890 would still fit 32 bits but is refused.
TEST(RuntimeVersion, ParsesFourNumbersOnly) {
    EXPECT_EQ(parse_runtime_version("86.0.616.0"), (RuntimeVersion{86, 0, 616, 0}));
    EXPECT_EQ(parse_runtime_version("120.0.2210.91"), (RuntimeVersion{120, 0, 2210, 91}));
    for (const char* bad :
         {"", "86", "86.0.616", "86.0.616.0.1", "86..616.0", "86.0.616.", ".86.0.616", "86.0.616.x",
          "86.0.616.-1", "86.0.616.0 beta", "1234567890.0.0.0"})
        EXPECT_EQ(parse_runtime_version(bad), std::nullopt) << bad;
    // Compared as numbers, part by part, not as text.
    EXPECT_LT(*parse_runtime_version("86.0.616.0"), *parse_runtime_version("100.0.0.0"));
    // As text "99" would sort after "616"; as numbers 99 comes first.
    EXPECT_LT(*parse_runtime_version("86.0.99.0"), *parse_runtime_version("86.0.616.0"));
}

// A made-up computer: the runtime folder recorded for each hive, and the files that exist. It
// feeds both to the search as callbacks, so the rules run without touching a real system.
struct Machine {
    std::map<Hive, std::string> folders;
    std::set<std::string> files;
    std::optional<RuntimeChoice> choose() const {
        return choose_installed_runtime(
            [this](Hive hive) -> std::optional<std::string> {
                auto found = folders.find(hive);
                // A hive with no entry gives nullopt, which differs from an entry with an empty
                // value; the latter is tested below.
                if (found == folders.end()) return std::nullopt;
                return found->second;
            },
            [this](const std::string& path) { return files.contains(path); });
    }
};

const std::string kMachineFolder =
    "C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91";
const std::string kUserFolder =
    "C:\\Users\\p\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\121.0.1.0";
const std::string kMachineDll = kMachineFolder + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
const std::string kUserDll = kUserFolder + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";

TEST(InstalledRuntime, MachineWideFirstThenTheUsersThenNone) {
    Machine both{{{Hive::Machine, kMachineFolder}, {Hive::User, kUserFolder}},
                 {kMachineDll, kUserDll}};
    ASSERT_TRUE(both.choose());
    EXPECT_EQ(both.choose()->dll, kMachineDll);
    // 0 marks an installed runtime; a fixed folder gives 1, as checked further down.
    EXPECT_EQ(both.choose()->runtime_type, 0);

    Machine user{{{Hive::User, kUserFolder}}, {kUserDll}};
    ASSERT_TRUE(user.choose());
    EXPECT_EQ(user.choose()->dll, kUserDll);

    EXPECT_EQ(Machine{}.choose(), std::nullopt);
}

TEST(InstalledRuntime, PassesOverEntriesThatCannotBeUsed) {
    const std::string old_folder = "C:\\R\\86.0.615.9";
    const std::string floor_folder = "C:\\R\\86.0.616.0\\";
    struct Case {
        const char* what;
        std::string machine_folder;
        bool machine_dll;
    } cases[] = {
        {"older than the floor", old_folder, true},
        {"no version in the folder's name", "C:\\R\\Application", true},
        {"an empty value", "", true},
        {"the library missing", kMachineFolder, false},
    };
    for (const auto& c : cases) {
        // A usable per-user runtime is present each time, so a rejected machine entry must lead on
        // to it rather than end the search.
        Machine machine{{{Hive::Machine, c.machine_folder}, {Hive::User, kUserFolder}}, {kUserDll}};
        // Where the library exists, the folder's name is the only thing left to reject the entry
        // for. In the last case the file is absent and the version is good.
        if (c.machine_dll)
            machine.files.insert(runtime_dll_path(c.machine_folder));
        else
            machine.files.erase(runtime_dll_path(c.machine_folder));
        ASSERT_TRUE(machine.choose()) << c.what;
        EXPECT_EQ(machine.choose()->dll, kUserDll) << c.what;
    }
    // The floor itself is enough; a trailing separator does not hide the version.
    Machine at_floor{{{Hive::Machine, floor_folder}},
                     {"C:\\R\\86.0.616.0\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"}};
    ASSERT_TRUE(at_floor.choose());
}

TEST(FixedRuntime, TakesTheNamedFolderWithoutAVersionCheck) {
    const std::string dll = "D:\\wv2\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
    // Only this one path exists, so the result also shows that the trailing separator of the
    // folder is not doubled.
    auto exists = [&](const std::string& path) { return path == dll; };
    auto fixed = choose_fixed_runtime("D:\\wv2\\", exists);
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->dll, dll);
    EXPECT_EQ(fixed->runtime_type, 1);
    // A named folder without the library gives nothing; there is no fall back to an installed
    // runtime.
    EXPECT_EQ(choose_fixed_runtime("D:\\other", exists), std::nullopt);
    EXPECT_EQ(choose_fixed_runtime("", exists), std::nullopt);
}

TEST(UserDataFolder, IsTheIdentifierUnderLocalAppData) {
    EXPECT_EQ(user_data_folder("C:\\Users\\p\\AppData\\Local", "com.kestran.launcher"),
              "C:\\Users\\p\\AppData\\Local\\com.kestran.launcher");
    // A trailing separator on the base folder must not produce two in the result.
    EXPECT_EQ(user_data_folder("C:\\Users\\p\\AppData\\Local\\", "x"),
              "C:\\Users\\p\\AppData\\Local\\x");
}

}  // namespace
