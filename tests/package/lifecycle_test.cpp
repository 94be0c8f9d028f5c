// The launcher's package on a machine, from the first installation to the removal, in one Wine
// prefix: msiexec installs it; an older package is refused, by msiexec and by the self-update's
// install path; a newer one arrives through the self-update from a local feed signed with the
// test key, while a stand-in for the running launcher ends and the launcher is started again;
// msiexec removes it and the player's data stays. Needs a display (the restarted launcher opens
// its window).
//   lifecycle_test PACKAGE NEXT_PACKAGE OLDER_PACKAGE UPDATE_CLIENT VERSION NEXT_VERSION ICON

// cpp-httplib's sockets want winsock2.h before windows.h, which gtest includes.
#include <winsock2.h>

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <msi.h>
#include <msiquery.h>
#include <sddl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>
#include <wincred.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/json.h"
#include "legacy_uninstall/legacy_uninstall.h"
#include "platform/executable_path.h"
#include "support/local_server.h"
#include "uninstall_entries.h"
#include "updater/test_signer.h"

namespace kestran::test {
namespace {

namespace fs = std::filesystem;

struct Args {
    fs::path package, next_package, older_package, update_client, icon;
    std::string version, next_version;
} g_args;

constexpr DWORD MODIFY = 0x1301BF;  // read, write, execute and delete
constexpr const char* PRODUCT = "KESTRAN Launcher";
constexpr const char* OLDER_VERSION = "0.0.1";

bool under_wine() {
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

bool wait_for(const std::function<bool()>& done, int milliseconds = 120'000) {
    for (int waited = 0; waited < milliseconds; waited += 50) {
        if (done()) return true;
        ::Sleep(50);
    }
    return done();
}

fs::path known_folder(REFKNOWNFOLDERID id) {
    wchar_t* path = nullptr;
    fs::path out;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &path))) out = path;
    ::CoTaskMemFree(path);
    return out;
}

fs::path install_dir() {
    return known_folder(FOLDERID_ProgramFiles) / L"KESTRANLauncher";
}
fs::path installed_launcher() {
    return install_dir() / L"kestran-launcher.exe";
}

std::string text_of(const fs::path& path) {
    return platform::path_text_lossy(path);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Run {
    DWORD exit_code = 0;
    std::string output;
};

// Runs a program to its end (two minutes at most), its output in a file of its own (Wine hands
// a child's handles on to the programs it starts, so a file may stay open after the run).
// `meanwhile` is called every 50 ms while it runs.
Run run(const fs::path& program, const std::vector<std::wstring>& args,
        const std::function<void()>& meanwhile = {}) {
    static int runs = 0;
    const fs::path out_path =
        fs::temp_directory_path() / (L"kestran-package-test-" + std::to_wstring(++runs) + L".txt");
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = ::CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    std::wstring line = L"\"" + program.wstring() + L"\"";
    for (const auto& arg : args) line += L" \"" + arg + L"\"";
    PROCESS_INFORMATION process{};
    Run result;
    const bool started = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                          nullptr, nullptr, &startup, &process) != 0;
    ::CloseHandle(out);
    if (!started) {
        ADD_FAILURE() << "cannot start " << text_of(program) << ": " << ::GetLastError();
        return {9999, {}};
    }
    if (!wait_for([&] {
            if (meanwhile) meanwhile();
            return ::WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
        })) {
        ADD_FAILURE() << text_of(program) << " did not end";
        ::TerminateProcess(process.hProcess, 9998);
    }
    ::GetExitCodeProcess(process.hProcess, &result.exit_code);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    result.output = read_file(out_path);
    return result;
}

DWORD msiexec(const wchar_t* mode, const fs::path& package) {
    return run(known_folder(FOLDERID_System) / L"msiexec.exe", {mode, package.wstring(), L"/qn"})
        .exit_code;
}

struct Process {
    DWORD id;
    fs::path image;
};

std::vector<Process> processes_named(const wchar_t* name) {
    std::vector<Process> found;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry)) {
        if (::_wcsicmp(entry.szExeFile, name) != 0) continue;
        HANDLE process =
            ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        wchar_t image[MAX_PATH]{};
        DWORD size = MAX_PATH;
        if (process != nullptr && ::QueryFullProcessImageNameW(process, 0, image, &size))
            found.push_back({entry.th32ProcessID, image});
        if (process != nullptr) ::CloseHandle(process);
    }
    ::CloseHandle(snapshot);
    return found;
}

// Wine shows a failed launch condition in a message box of its own instead of passing it to the
// installer's caller as Windows does: the text of such a box of the install helper, which is
// then answered.
std::optional<std::string> answer_installer_box() {
    struct Search {
        std::vector<DWORD> helpers;
        std::optional<std::string> text;
    } search;
    for (const auto& helper : processes_named(L"kestran-install-helper.exe"))
        search.helpers.push_back(helper.id);
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            wchar_t name[16]{};
            ::GetClassNameW(window, name, 16);
            if (std::find(s.helpers.begin(), s.helpers.end(), owner) == s.helpers.end() ||
                std::wstring(name) != L"#32770" || !::IsWindowVisible(window))
                return TRUE;
            wchar_t text[512]{};
            ::GetDlgItemTextW(window, 0xFFFF, text, 512);  // a message box's text
            s.text = platform::win::narrow_lossy(text);
            ::PostMessageW(window, WM_COMMAND, IDOK, 0);
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.text;
}

std::vector<Process> running_launchers() {
    std::vector<Process> installed;
    std::error_code ec;
    for (auto& process : processes_named(L"kestran-launcher.exe"))
        if (fs::equivalent(process.image, installed_launcher(), ec)) installed.push_back(process);
    return installed;
}

void end_process(DWORD id) {
    HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
    ASSERT_NE(process, nullptr);
    ::TerminateProcess(process, 0);
    ::WaitForSingleObject(process, 30'000);
    ::CloseHandle(process);
}

RegistryEntry the_one_entry() {
    auto entries = uninstall_entries_named(PRODUCT);
    EXPECT_EQ(entries.size(), 1u);
    return entries.empty() ? RegistryEntry{} : entries.front();
}

// Whether a DACL gives the Users group at least the modify right, for the folder and what is
// created in it.
bool users_may_modify(PACL dacl) {
    BYTE users[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof users;
    ::CreateWellKnownSid(WinBuiltinUsersSid, nullptr, users, &size);
    ACL_SIZE_INFORMATION info{};
    if (dacl == nullptr || !::GetAclInformation(dacl, &info, sizeof info, AclSizeInformation))
        return false;
    for (DWORD i = 0; i < info.AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        if (!::GetAce(dacl, i, reinterpret_cast<void**>(&ace))) continue;
        if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        const BYTE inherited_by = CONTAINER_INHERIT_ACE | OBJECT_INHERIT_ACE;
        if (::EqualSid(&ace->SidStart, users) && (ace->Mask & MODIFY) == MODIFY &&
            (ace->Header.AceFlags & inherited_by) == inherited_by)
            return true;
    }
    return false;
}

// The package's permission row for the Client folder, as its SDDL text.
std::wstring client_permission_sddl(const fs::path& package) {
    MSIHANDLE database = 0, view = 0, record = 0;
    std::wstring sddl;
    if (::MsiOpenDatabaseW(package.c_str(), MSIDBOPEN_READONLY, &database) != ERROR_SUCCESS)
        return sddl;
    if (::MsiDatabaseOpenViewW(database,
                               L"SELECT `SDDLText` FROM `MsiLockPermissionsEx` WHERE "
                               L"`LockObject` = 'ClientDir' AND `Table` = 'CreateFolder'",
                               &view) == ERROR_SUCCESS &&
        ::MsiViewExecute(view, 0) == ERROR_SUCCESS &&
        ::MsiViewFetch(view, &record) == ERROR_SUCCESS) {
        wchar_t text[512]{};
        DWORD size = 512;
        ::MsiRecordGetStringW(record, 1, text, &size);
        sddl = text;
    }
    if (record != 0) ::MsiCloseHandle(record);
    if (view != 0) ::MsiCloseHandle(view);
    ::MsiCloseHandle(database);
    return sddl;
}

fs::path start_menu_shortcut() {
    // Per machine: the common Programs folder. Wine resolves the package's ProgramMenuFolder to
    // the user's one even for a per-machine installation.
    const fs::path common = known_folder(FOLDERID_CommonPrograms) / L"KESTRAN Launcher.lnk";
    const fs::path user = known_folder(FOLDERID_Programs) / L"KESTRAN Launcher.lnk";
    if (under_wine() && !fs::exists(common)) return user;
    return common;
}

struct ShortcutTarget {
    fs::path program;
    fs::path icon;
};

ShortcutTarget read_shortcut(const fs::path& link) {
    ShortcutTarget out;
    IShellLinkW* shell_link = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&shell_link))))
        return out;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        if (SUCCEEDED(file->Load(link.c_str(), STGM_READ))) {
            wchar_t path[MAX_PATH]{};
            if (SUCCEEDED(shell_link->GetPath(path, MAX_PATH, nullptr, 0))) out.program = path;
            int index = 0;
            if (SUCCEEDED(shell_link->GetIconLocation(path, MAX_PATH, &index))) out.icon = path;
        }
        file->Release();
    }
    shell_link->Release();
    return out;
}

constexpr wchar_t RUN_KEY[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

void write_autostart_value() {
    const std::wstring command = L"\"" + installed_launcher().wstring() + L"\" --minimized";
    ASSERT_EQ(
        ::RegSetKeyValueW(HKEY_CURRENT_USER, RUN_KEY, L"kestran-launcher", REG_SZ, command.c_str(),
                          static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))),
        ERROR_SUCCESS);
}

bool autostart_value_present() {
    return ::RegGetValueW(HKEY_CURRENT_USER, RUN_KEY, L"kestran-launcher", RRF_RT_REG_SZ, nullptr,
                          nullptr, nullptr) == ERROR_SUCCESS;
}

// A feed with one package for this machine, signed with the test key.
class Feed {
  public:
    Feed(std::string version, std::string package) : package_(std::move(package)) {
        const std::string signature = base64(minisign(SigningKey::test_key(), package_));
        server_.routes().Get("/latest.json", [this, version, signature](const httplib::Request&,
                                                                        httplib::Response& res) {
            Json feed = {
                {"version", version},
                {"notes", "Notes"},
                {"platforms",
                 {{"windows-x86_64",
                   {{"url", server_.base() + "/package.msi"}, {"signature", signature}}}}}};
            res.set_content(feed.dump(), "application/json");
        });
        server_.routes().Get("/package.msi",
                             [this](const httplib::Request&, httplib::Response& res) {
                                 res.set_content(package_, "application/octet-stream");
                             });
    }
    std::wstring url() const {
        const std::string url = server_.base() + "/latest.json";
        return std::wstring(url.begin(), url.end());
    }

  private:
    std::string package_;
    LocalServer server_;
};

void installs_with_everything_in_place() {
    ASSERT_EQ(msiexec(L"/i", g_args.package), 0u);

    EXPECT_TRUE(fs::is_regular_file(installed_launcher()));
    EXPECT_TRUE(fs::is_regular_file(install_dir() / L"kestran-install-helper.exe"));
    const fs::path client = install_dir() / L"Client";
    EXPECT_TRUE(fs::is_directory(client));

    // The Users group's modify right on Client: in the package's permission table, and on the
    // folder itself where the installer applies the table.
    const std::wstring sddl = client_permission_sddl(g_args.package);
    PSECURITY_DESCRIPTOR from_table = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
        sddl.c_str(), SDDL_REVISION_1, &from_table, nullptr))
        << "permission row: " << platform::win::narrow_lossy(sddl);
    BOOL present = FALSE, defaulted = FALSE;
    PACL table_dacl = nullptr;
    ::GetSecurityDescriptorDacl(from_table, &present, &table_dacl, &defaulted);
    EXPECT_TRUE(users_may_modify(table_dacl));
    ::LocalFree(from_table);
    PACL folder_dacl = nullptr;
    PSECURITY_DESCRIPTOR folder = nullptr;
    ASSERT_EQ(::GetNamedSecurityInfoW(client.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                      nullptr, nullptr, &folder_dacl, nullptr, &folder),
              ERROR_SUCCESS);
    if (under_wine())
        std::printf(
            "note: Wine's installer applies no permission table; the folder's own "
            "descriptor %s the Users group's modify right\n",
            users_may_modify(folder_dacl) ? "carries" : "lacks");
    else
        EXPECT_TRUE(users_may_modify(folder_dacl));
    ::LocalFree(folder);

    const fs::path link = start_menu_shortcut();
    ASSERT_TRUE(fs::is_regular_file(link)) << text_of(link);
    const ShortcutTarget shortcut = read_shortcut(link);
    EXPECT_TRUE(!shortcut.program.empty() && fs::equivalent(shortcut.program, installed_launcher()))
        << text_of(shortcut.program);
    EXPECT_EQ(read_file(shortcut.icon), read_file(g_args.icon)) << text_of(shortcut.icon);

    const RegistryEntry entry = the_one_entry();
    EXPECT_EQ(entry.values.display_version, g_args.version);
    EXPECT_EQ(entry.values.install_location, text_of(install_dir()) + "\\");
    EXPECT_EQ(entry.display_icon, text_of(installed_launcher()));
    EXPECT_EQ(entry.publisher, "Ostrandel");
    EXPECT_EQ(entry.values.uninstall_string, "MsiExec.exe /X" + text_of(entry.key));

    // The legacy launcher script's rules, fed from this entry: the launcher of this version
    // running from this folder leaves it alone, by its version and by its folder each.
    const std::string own_folder = text_of(installed_launcher().parent_path());
    EXPECT_FALSE(legacy_entry_counts(entry.values, g_args.version, own_folder));
    EXPECT_FALSE(legacy_entry_counts(entry.values, g_args.version, R"(D:\Elsewhere)"));
    EXPECT_FALSE(legacy_entry_counts(entry.values, OLDER_VERSION, own_folder));
    // And it is a launcher entry to them: another version elsewhere would count it.
    EXPECT_TRUE(legacy_entry_counts(entry.values, OLDER_VERSION, R"(D:\Elsewhere)"));
}

void failed_installations_leave_the_launcher_as_it_was() {
    EXPECT_EQ(msiexec(L"/i", g_args.older_package), 1603u);
    EXPECT_EQ(the_one_entry().values.display_version, g_args.version);

    // Through the self-update: the install call fails with the installer's reason while the
    // running launcher goes on, and nothing is started.
    Feed feed(OLDER_VERSION, read_file(g_args.older_package));
    std::optional<std::string> box;
    const Run client =
        run(g_args.update_client, {feed.url(), L"0.0.0", installed_launcher().wstring()}, [&] {
            if (auto text = answer_installer_box()) box = text;
        });
    const std::string refusal = "A newer version of KESTRAN Launcher is already installed.";
    EXPECT_EQ(client.exit_code, 3u) << client.output;
    if (under_wine()) {
        EXPECT_EQ(box, refusal);
        EXPECT_EQ(client.output,
                  "failed: update install: the installation failed (installer error 1603)\n");
    } else {
        EXPECT_EQ(box, std::nullopt);
        EXPECT_EQ(client.output,
                  "failed: update install: " + refusal + " (installer error 1603)\n");
    }

    // A signed package that is no installer at all, and a launcher without its helper beside it.
    Feed not_a_package("99.0.0", "not an installer");
    const Run unopened =
        run(g_args.update_client, {not_a_package.url(), L"0.0.0", installed_launcher().wstring()});
    EXPECT_EQ(unopened.exit_code, 3u) << unopened.output;
    if (under_wine())  // which answers such a file with a code of its own
        EXPECT_TRUE(unopened.output.starts_with("failed: update install: ") &&
                    unopened.output.find("(installer error ") != std::string::npos)
            << unopened.output;
    else
        EXPECT_EQ(unopened.output,
                  "failed: update install: Windows Installer could not open the update package "
                  "(installer error 1620)\n");
    const fs::path alone =
        fs::temp_directory_path() / L"kestran-no-helper" / L"kestran-launcher.exe";
    const Run no_helper = run(g_args.update_client, {feed.url(), L"0.0.0", alone.wstring()});
    EXPECT_EQ(no_helper.output, "failed: update install: the install helper is missing: " +
                                    text_of(alone.parent_path() / L"kestran-install-helper.exe") +
                                    "\n");

    EXPECT_EQ(the_one_entry().values.display_version, g_args.version);
    EXPECT_TRUE(processes_named(L"kestran-install-helper.exe").empty());
    EXPECT_TRUE(running_launchers().empty());
}

void upgrades_through_the_self_update() {
    ASSERT_NO_FATAL_FAILURE(write_autostart_value());
    Feed feed(g_args.next_version, read_file(g_args.next_package));
    const std::wstring current(g_args.version.begin(), g_args.version.end());
    const Run client =
        run(g_args.update_client, {feed.url(), current, installed_launcher().wstring()});
    // The stand-in ended by itself after the hand-off, and the installation waited for it.
    EXPECT_EQ(client.exit_code, 0u) << client.output;
    EXPECT_EQ(client.output, "handed off\ninstalled while ending: " + g_args.version +
                                 "\ninstalled while ending: " + g_args.version + "\n");

    // The installation runs, and at its end the new launcher is started.
    std::vector<Process> restarted;
    ASSERT_TRUE(wait_for([&] {
        restarted = running_launchers();
        return !restarted.empty();
    })) << "the launcher was not started again";
    ASSERT_TRUE(wait_for([] { return processes_named(L"kestran-install-helper.exe").empty(); }));
    EXPECT_EQ(restarted.size(), 1u);

    const RegistryEntry entry = the_one_entry();
    EXPECT_EQ(entry.values.display_version, g_args.next_version);
    EXPECT_EQ(entry.values.install_location, text_of(install_dir()) + "\\");
    EXPECT_TRUE(fs::is_regular_file(installed_launcher()));
    // An upgrade is no removal: the player's autostart choice stays. Wine removes the older
    // version as a plain removal (without UPGRADINGPRODUCTCODE), so there it goes.
    if (under_wine())
        std::printf("note: Wine's upgrade %s the autostart value\n",
                    autostart_value_present() ? "kept" : "removed");
    else
        EXPECT_TRUE(autostart_value_present());
    // The helper removes the package it ran.
    const fs::path updates = fs::temp_directory_path() / L"kestran-launcher-update";
    for (const auto& folder : fs::directory_iterator(updates))
        EXPECT_FALSE(fs::exists(folder.path() / L"KESTRAN-Launcher-update.msi"));

    for (const auto& process : restarted) ASSERT_NO_FATAL_FAILURE(end_process(process.id));
}

void uninstalls_and_keeps_the_players_data() {
    // What the player's launcher keeps: configuration, web storage, the credential, and a game
    // installed into the default folder.
    const fs::path config = known_folder(FOLDERID_RoamingAppData) / L"Ostrandel" / L"KESTRAN";
    const fs::path web_storage =
        known_folder(FOLDERID_LocalAppData) / L"com.ostrandel.kestran.launcher" / L"webview";
    const fs::path game = install_dir() / L"Client" / L"version.json";
    for (const auto& folder : {config, web_storage}) fs::create_directories(folder);
    for (const auto& file : {config / L"kept.txt", web_storage / L"Local Storage", game})
        std::ofstream(file) << "player data";
    std::wstring target = L"refresh_token.kestran-launcher";
    std::wstring user = L"refresh_token";
    char token[] = "a refresh token";
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.UserName = user.data();
    credential.CredentialBlobSize = sizeof token - 1;
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(token);
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    ASSERT_TRUE(::CredWriteW(&credential, 0));
    const fs::path link = start_menu_shortcut();
    ASSERT_NO_FATAL_FAILURE(write_autostart_value());

    ASSERT_EQ(msiexec(L"/x", g_args.next_package), 0u);

    EXPECT_FALSE(fs::exists(installed_launcher()));
    EXPECT_FALSE(fs::exists(install_dir() / L"kestran-install-helper.exe"));
    EXPECT_FALSE(fs::exists(link));
    EXPECT_TRUE(uninstall_entries_named(PRODUCT).empty());
    EXPECT_FALSE(autostart_value_present());

    for (const auto& file : {config / L"kept.txt", web_storage / L"Local Storage", game})
        EXPECT_EQ(read_file(file), "player data") << text_of(file);
    CREDENTIALW* kept = nullptr;
    EXPECT_TRUE(::CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &kept));
    if (kept != nullptr) ::CredFree(kept);
}

TEST(Package, InstallsRefusesOlderUpgradesThroughTheSelfUpdateAndUninstalls) {
    ASSERT_NO_FATAL_FAILURE(installs_with_everything_in_place());
    ASSERT_NO_FATAL_FAILURE(failed_installations_leave_the_launcher_as_it_was());
    ASSERT_NO_FATAL_FAILURE(upgrades_through_the_self_update());
    ASSERT_NO_FATAL_FAILURE(uninstalls_and_keeps_the_players_data());
}

}  // namespace
}  // namespace kestran::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    int count = 0;
    wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (count != 8) {
        std::fprintf(stderr,
                     "usage: lifecycle_test PACKAGE NEXT_PACKAGE OLDER_PACKAGE UPDATE_CLIENT "
                     "VERSION NEXT_VERSION ICON\n");
        return 2;
    }
    auto& a = kestran::test::g_args;
    a.package = args[1];
    a.next_package = args[2];
    a.older_package = args[3];
    a.update_client = args[4];
    a.version = kestran::platform::win::narrow_lossy(args[5]);
    a.next_version = kestran::platform::win::narrow_lossy(args[6]);
    a.icon = args[7];
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    return RUN_ALL_TESTS();
}
