// The launcher program itself under Wine: it starts, opens window "main", registers its
// notification-area icon, answers the icon's menu, and exits 0 through "quit" (needs a display).
// Without a WebView2 runtime the window says that one is needed; with the fake runtime (as the
// loader beside the program, and as an installed runtime) the page is served, answers a call, and
// every reference is given back. Arguments: the program, the fake runtime, the built front end.

#include <gtest/gtest.h>

#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "shell/win32/notify_icon.h"

namespace {

std::wstring g_program;
std::wstring g_fake_runtime;
std::filesystem::path g_front_end;

using kestran::shell::win32::NotifyIcon;

// A top-level window of the process with this class; null when it has none (yet).
HWND window_of(DWORD process, const wchar_t* window_class) {
    struct Search {
        DWORD process;
        const wchar_t* window_class;
        HWND found = nullptr;
    } search{process, window_class};
    ::EnumWindows(
        [](HWND hwnd, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(hwnd, &owner);
            wchar_t name[64]{};
            ::GetClassNameW(hwnd, name, 64);
            if (owner == s->process && std::wstring(name) == s->window_class) {
                s->found = hwnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool wait_for(const std::function<bool()>& done, int milliseconds = 30000) {
    for (int waited = 0; waited < milliseconds; waited += 20) {
        if (done()) return true;
        ::Sleep(20);
    }
    return done();
}

bool taskbar_knows(HWND window) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = NotifyIcon::ICON_ID;
    data.uFlags = NIF_TIP;
    return ::Shell_NotifyIconW(NIM_MODIFY, &data) != 0;
}

class Launcher {
  public:
    explicit Launcher(const std::wstring& program = g_program,
                      const std::wstring& arguments = L"") {
        wchar_t temp[MAX_PATH]{};
        ::GetTempPathW(MAX_PATH, temp);
        err_path_ = std::wstring(temp) + L"kestran-launcher-stderr.txt";
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        HANDLE err = ::CreateFileW(err_path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                   CREATE_ALWAYS, 0, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdError = err;
        startup.hStdOutput = err;
        std::wstring line = L"\"" + program + L"\"";
        if (!arguments.empty()) line += L" " + arguments;
        started_ = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                    nullptr, nullptr, &startup, &process_) != 0;
        ::CloseHandle(err);
    }
    ~Launcher() {
        if (!started_) return;
        if (::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT)
            ::TerminateProcess(process_.hProcess, 99);
        ::CloseHandle(process_.hProcess);
        ::CloseHandle(process_.hThread);
    }
    bool started() const { return started_; }
    DWORD id() const { return process_.dwProcessId; }
    HWND window(const wchar_t* window_class) const { return window_of(id(), window_class); }
    // The exit code, or nullopt while it still runs after the wait.
    std::optional<DWORD> wait(DWORD milliseconds) const {
        if (::WaitForSingleObject(process_.hProcess, milliseconds) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD code = 0;
        ::GetExitCodeProcess(process_.hProcess, &code);
        return code;
    }
    std::string standard_error() const {
        std::ifstream in(err_path_.c_str(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // A left-button release on the icon; the menu it opens as well is closed again.
    bool left_click(HWND icon) const {
        ::PostMessageW(icon, NotifyIcon::CALLBACK_MESSAGE, NotifyIcon::ICON_ID, WM_LBUTTONUP);
        HWND menu = nullptr;
        if (!wait_for([&] {
                menu = window(L"#32768");
                return menu != nullptr && ::IsWindowVisible(menu);
            }))
            return false;
        ::PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
        return wait_for([&] { return !::IsWindowVisible(menu); });
    }
    // Opens the icon's menu and picks an item by its place.
    bool pick(HWND icon, int place) const {
        ::PostMessageW(icon, NotifyIcon::CALLBACK_MESSAGE, NotifyIcon::ICON_ID, WM_RBUTTONUP);
        HWND menu = nullptr;
        if (!wait_for([&] {
                menu = window(L"#32768");
                return menu != nullptr && ::IsWindowVisible(menu);
            }))
            return false;
        for (int i = 0; i < place; ++i) ::PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
        ::PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
        return true;
    }

  private:
    std::wstring err_path_;
    PROCESS_INFORMATION process_{};
    bool started_ = false;
};

TEST(Launcher, StartsRegistersItsIconAnswersTheMenuAndQuitsWithCodeZero) {
    Launcher launcher;
    ASSERT_TRUE(launcher.started()) << "error " << ::GetLastError();

    HWND main = nullptr;
    ASSERT_TRUE(wait_for([&] {
        main = launcher.window(L"KestranWindow");
        return main != nullptr && ::IsWindowVisible(main);
    })) << "window main never showed";
    HWND icon = nullptr;
    ASSERT_TRUE(wait_for([&] {
        icon = launcher.window(L"KestranNotifyIcon");
        return icon != nullptr && taskbar_knows(icon);
    })) << "the icon never reached the taskbar";
    wchar_t title[64]{};
    ::GetWindowTextW(main, title, 64);
    EXPECT_STREQ(title, L"KESTRAN");
    // The record's 1280 x 800 logical pixels at the display's scale, with no system frame.
    const double scale = ::GetDpiForWindow(main) / 96.0;
    RECT client{}, frame{};
    ::GetClientRect(main, &client);
    ::GetWindowRect(main, &frame);
    EXPECT_EQ(client.right - client.left, static_cast<LONG>(1280 * scale));
    EXPECT_EQ(client.bottom - client.top, static_cast<LONG>(800 * scale));
    EXPECT_EQ(frame.right - frame.left, client.right - client.left);
    // The program's own icon, from its resources, not the system's default.
    EXPECT_NE(reinterpret_cast<HICON>(::GetClassLongPtrW(main, GCLP_HICON)),
              ::LoadIconW(nullptr, IDI_APPLICATION));

    // "show" brings back the hidden window.
    ::ShowWindow(main, SW_HIDE);
    ASSERT_TRUE(wait_for([&] { return !::IsWindowVisible(main); }));
    ASSERT_TRUE(launcher.pick(icon, 1));
    EXPECT_TRUE(wait_for([&] { return ::IsWindowVisible(main) != 0; }));

    // So does a left-button release (which opens the menu as well: closed again here).
    ::ShowWindow(main, SW_HIDE);
    ASSERT_TRUE(wait_for([&] { return !::IsWindowVisible(main); }));
    ::PostMessageW(icon, NotifyIcon::CALLBACK_MESSAGE, NotifyIcon::ICON_ID, WM_LBUTTONUP);
    EXPECT_TRUE(wait_for([&] { return ::IsWindowVisible(main) != 0; }));
    HWND menu = nullptr;
    ASSERT_TRUE(wait_for([&] {
        menu = launcher.window(L"#32768");
        return menu != nullptr && ::IsWindowVisible(menu);
    }));
    ::PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    ASSERT_TRUE(wait_for([&] { return !::IsWindowVisible(menu); }));

    // A minimized window comes back from the tray too, by "show" and by the left click.
    ::ShowWindow(main, SW_MINIMIZE);
    ASSERT_TRUE(wait_for([&] { return ::IsIconic(main) != 0; }));
    ASSERT_TRUE(launcher.pick(icon, 1));
    EXPECT_TRUE(wait_for([&] { return !::IsIconic(main) && ::IsWindowVisible(main); }));
    EXPECT_TRUE(wait_for([&] { return ::GetForegroundWindow() == main; })) << "in front";
    ::ShowWindow(main, SW_MINIMIZE);
    ASSERT_TRUE(wait_for([&] { return ::IsIconic(main) != 0; }));
    ASSERT_TRUE(launcher.left_click(icon));
    EXPECT_TRUE(wait_for([&] { return !::IsIconic(main) && ::IsWindowVisible(main); }));

    // "quit" ends the program with code 0, and its icon goes with it.
    ASSERT_TRUE(launcher.pick(icon, 2));
    EXPECT_EQ(launcher.wait(30000), std::optional<DWORD>(0));
    EXPECT_FALSE(taskbar_knows(icon));
    EXPECT_NE(launcher.standard_error().find(
                  "The Microsoft Edge WebView2 Runtime is needed to show this window."),
              std::string::npos)
        << launcher.standard_error();
}

std::wstring child_text(HWND parent, const wchar_t* window_class) {
    HWND child = ::FindWindowExW(parent, nullptr, window_class, nullptr);
    if (child == nullptr || !::IsWindowVisible(child)) return {};
    wchar_t text[200]{};
    ::GetWindowTextW(child, text, 200);
    return text;
}

// The notice where the page would be, with its button; "quit" still ends the program with 0.
void expect_notice_and_quit(Launcher& launcher) {
    HWND main = nullptr;
    ASSERT_TRUE(wait_for([&] {
        main = launcher.window(L"KestranWindow");
        return main != nullptr &&
               child_text(main, L"STATIC") ==
                   L"The Microsoft Edge WebView2 Runtime is needed to show this window." &&
               child_text(main, L"BUTTON") == L"Get the WebView2 Runtime";
    })) << "no notice; standard error: "
        << launcher.standard_error();
    HWND icon = nullptr;
    ASSERT_TRUE(wait_for([&] {
        icon = launcher.window(L"KestranNotifyIcon");
        return icon != nullptr && taskbar_knows(icon);
    }));
    ASSERT_TRUE(launcher.pick(icon, 2));
    EXPECT_EQ(launcher.wait(30000), std::optional<DWORD>(0));
}

TEST(Launcher, TheAutostartArgumentStartsItMinimizedAndTheTrayBringsItBack) {
    Launcher launcher(g_program, L"--minimized");
    ASSERT_TRUE(launcher.started()) << "error " << ::GetLastError();
    HWND main = nullptr;
    ASSERT_TRUE(wait_for([&] {
        main = launcher.window(L"KestranWindow");
        return main != nullptr && ::IsWindowVisible(main);
    })) << "window main never came up";
    EXPECT_TRUE(::IsIconic(main)) << "it opened at its full size";
    EXPECT_NE(::GetForegroundWindow(), main);
    HWND icon = nullptr;
    ASSERT_TRUE(wait_for([&] {
        icon = launcher.window(L"KestranNotifyIcon");
        return icon != nullptr && taskbar_knows(icon);
    }));
    ::Sleep(500);
    EXPECT_TRUE(::IsIconic(main));

    ASSERT_TRUE(launcher.left_click(icon));
    EXPECT_TRUE(wait_for([&] { return !::IsIconic(main); }));
    ASSERT_TRUE(launcher.pick(icon, 2));
    EXPECT_EQ(launcher.wait(30000), std::optional<DWORD>(0));
}

TEST(Launcher, WithoutARuntimeShowsTheNoticeWithItsButton) {
    Launcher launcher;
    ASSERT_TRUE(launcher.started());
    expect_notice_and_quit(launcher);
}

// A scratch folder in the prefix's temporary folder, gone afterwards.
class Scratch {
  public:
    Scratch() {
        wchar_t temp[MAX_PATH]{};
        ::GetTempPathW(MAX_PATH, temp);
        path_ = std::filesystem::path(temp) / ("kestran-wv2-" + std::to_string(::GetTickCount()));
        std::filesystem::create_directories(path_);
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The fake runtime's settings and report, for the programs this test starts.
class FakeRuntime {
  public:
    FakeRuntime(const Scratch& scratch, std::map<std::wstring, std::wstring> settings = {})
        : report_(scratch.path() / "report.txt"), settings_(std::move(settings)) {
        settings_[L"KESTRAN_FAKE_WV2_REPORT"] = report_.wstring();
        for (const auto& [name, value] : settings_)
            ::SetEnvironmentVariableW(name.c_str(), value.c_str());
    }
    ~FakeRuntime() {
        for (const auto& [name, value] : settings_)
            ::SetEnvironmentVariableW(name.c_str(), nullptr);
    }
    std::vector<std::string> lines() const {
        std::ifstream in(report_);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    bool has(const std::string& part) const {
        for (const auto& line : lines())
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
    std::string text() const {
        std::string out;
        for (const auto& line : lines()) out += line.substr(0, 300) + "\n";
        return out;
    }

  private:
    std::filesystem::path report_;
    std::map<std::wstring, std::wstring> settings_;
};

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string fnv1a(const std::string& bytes) {
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
    char text[20];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// Every page request answered from the embedded table: the built file's bytes, its type; an
// address the table lacks gets a 404 without body.
void expect_served_from_the_front_end(const FakeRuntime& fake) {
    const std::map<std::string, std::string> types{
        {".html", "text/html"}, {".js", "text/javascript"}, {".css", "text/css"}};
    const std::string origin = "http://kestran.localhost/";
    int fetched = 0;
    for (const auto& line : fake.lines()) {
        std::istringstream in(line);
        std::string word, uri, status, mime, size, hash;
        in >> word >> uri >> status >> mime >> size >> hash;
        if (word != "fetch") continue;
        ASSERT_TRUE(uri.starts_with(origin)) << line;
        const std::string path = uri.substr(origin.size());
        if (path == "no-such-asset.js") {
            EXPECT_EQ(status + " " + mime + " " + size, "404 - 0") << line;
            continue;
        }
        const std::string bytes = read_file(g_front_end / path);
        ASSERT_FALSE(bytes.empty()) << path;
        EXPECT_EQ(status, "200") << line;
        auto type = types.find(std::filesystem::path(path).extension().string());
        ASSERT_NE(type, types.end()) << line;
        EXPECT_EQ(mime, type->second) << line;
        EXPECT_EQ(size, std::to_string(bytes.size())) << line;
        EXPECT_EQ(hash, fnv1a(bytes)) << line;
        ++fetched;
    }
    // The document, its script and its style sheet.
    EXPECT_GE(fetched, 3) << fake.text();
}

// The page's call answered by id through ExecuteScript; the one from another origin not.
void expect_page_answered(Launcher& launcher, const FakeRuntime& fake) {
    ASSERT_TRUE(wait_for([&] { return fake.has("loaded http://kestran.localhost/index.html"); }))
        << fake.text() << launcher.standard_error();
    EXPECT_TRUE(fake.has("navigate http://kestran.localhost/index.html with-script"))
        << fake.text();
    EXPECT_TRUE(fake.has("filter http://kestran.localhost/* 0")) << fake.text();
    EXPECT_TRUE(fake.has("settings webmessage=1 statusbar=0 devtools=0 contextmenus=0 zoom=0"))
        << fake.text();
    EXPECT_TRUE(fake.has("visible 1")) << fake.text();
    expect_served_from_the_front_end(fake);
    // The answer, in an event batch: the application's version for call 7 of the fake's page.
    const std::regex answer(
        R"re(\\"page\\":\\"fakepage\\",\\"id\\":7,\\"value\\":\\"[0-9.]+\\")re");
    ASSERT_TRUE(wait_for([&] {
        for (const auto& line : fake.lines())
            if (line.starts_with("execute ") && std::regex_search(line, answer)) return true;
        return false;
    })) << fake.text();
    EXPECT_TRUE(fake.has("cancelled file:///C:/dropped.txt")) << fake.text();
    // Nothing ever answers the call from the other origin.
    EXPECT_FALSE(fake.has(R"(\"id\":8)")) << fake.text();
}

// "quit" through the icon: exit code 0, and the fake got every reference back.
void quit_and_expect_balanced(Launcher& launcher, const FakeRuntime& fake) {
    HWND icon = nullptr;
    ASSERT_TRUE(wait_for([&] {
        icon = launcher.window(L"KestranNotifyIcon");
        return icon != nullptr && taskbar_knows(icon);
    }));
    ASSERT_TRUE(launcher.pick(icon, 2));
    EXPECT_EQ(launcher.wait(30000), std::optional<DWORD>(0)) << launcher.standard_error();
    EXPECT_TRUE(fake.has("close")) << fake.text();
    EXPECT_TRUE(fake.has("exit live=0 kept=0")) << fake.text();
    EXPECT_FALSE(fake.has("handler-qi wrong")) << fake.text();
    EXPECT_FALSE(fake.has("handler-left-registered")) << fake.text();
    EXPECT_FALSE(fake.has("remove-unknown-token")) << fake.text();
}

// The program copied with the fake beside it as the loader.
std::wstring program_with_loader(const Scratch& scratch) {
    const auto folder = scratch.path() / "app";
    std::filesystem::create_directories(folder);
    const auto program = folder / "kestran-launcher.exe";
    std::filesystem::copy_file(g_program, program);
    std::filesystem::copy_file(g_fake_runtime, folder / "WebView2Loader.dll");
    return program.wstring();
}

TEST(Launcher, WithTheLoaderBesideItServesThePageAndAnswersItsCall) {
    for (const wchar_t* now : {L"0", L"1"}) {
        SCOPED_TRACE(now[0] == L'1' ? "completions at once" : "completions later");
        Scratch scratch;
        FakeRuntime fake(scratch, {{L"KESTRAN_FAKE_WV2_NOW", now}});
        Launcher launcher(program_with_loader(scratch));
        ASSERT_TRUE(launcher.started());
        expect_page_answered(launcher, fake);
        // The runtime's data under the user's local application data, never beside the program.
        bool data_folder = false;
        for (const auto& line : fake.lines())
            data_folder = data_folder || (line.starts_with("loader ") &&
                                          line.find("\\AppData\\Local\\") != std::string::npos);
        EXPECT_TRUE(data_folder) << fake.text();
        quit_and_expect_balanced(launcher, fake);
    }
}

TEST(Launcher, WithAnInstalledRuntimeServesThePage) {
    Scratch scratch;
    const auto folder = scratch.path() / "EdgeWebView" / "Application" / "120.0.2210.91";
    std::filesystem::create_directories(folder / "EBWebView" / "x64");
    std::filesystem::copy_file(g_fake_runtime,
                               folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll");
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER,
                                L"Software\\Microsoft\\EdgeUpdate\\ClientState\\"
                                L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
                                0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring value = folder.wstring();
    ::RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);

    FakeRuntime fake(scratch);
    Launcher launcher;
    ASSERT_TRUE(launcher.started());
    expect_page_answered(launcher, fake);
    EXPECT_TRUE(fake.has("runtime type=0")) << fake.text();
    quit_and_expect_balanced(launcher, fake);
    ::RegDeleteKeyExW(HKEY_CURRENT_USER,
                      L"Software\\Microsoft\\EdgeUpdate\\ClientState\\"
                      L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
                      KEY_WOW64_32KEY, 0);
}

// The page run for real (the fake relays to page_relay.mjs, which runs the start-up script and
// the served front end in a DOM): the front end starts on the wizard's first screen, and the
// page's own calls go through the channel: a sync and an async command in flight at once, each
// answered to its own call, an event the core emits to the page's listener, and the same call
// from another origin's document and from a sub-frame, never answered.
TEST(LauncherPage, RunsTheFrontEndAndItsCallsThroughTheRealPage) {
    wchar_t port[16]{};
    if (::GetEnvironmentVariableW(L"KESTRAN_FAKE_WV2_RELAY", port, 16) == 0)
        GTEST_SKIP() << "needs page_relay.mjs";
    Scratch scratch;
    FakeRuntime fake(scratch);
    Launcher launcher(program_with_loader(scratch));
    ASSERT_TRUE(launcher.started());
    ASSERT_TRUE(wait_for([&] { return fake.has("probe control ") || fake.has("probe no-channel"); },
                         120000))
        << fake.text() << launcher.standard_error();
    EXPECT_TRUE(fake.has("navigate http://kestran.localhost/index.html with-script"))
        << fake.text();
    expect_served_from_the_front_end(fake);
    EXPECT_TRUE(fake.has("page-heading The Ostrandel Launcher just got better") ||
                fake.has("page-heading Программа запуска Ostrandel стала лучше"))
        << fake.text();
    EXPECT_TRUE(fake.has("probe sync value \"")) << fake.text();
    EXPECT_TRUE(fake.has("probe async value {")) << fake.text();
    EXPECT_TRUE(fake.has("probe emit value null")) << fake.text();
    EXPECT_TRUE(fake.has(R"(probe event {"n":5})")) << fake.text();
    EXPECT_TRUE(fake.has("probe control value \"")) << fake.text();
    // The other origin's document has no channel, yet its message reached the host (and the core
    // dropped it); the sub-frame's went to its frame, not to the host.
    EXPECT_TRUE(fake.has("probe other-origin no-channel")) << fake.text();
    EXPECT_TRUE(fake.has("post from http://elsewhere.example/index.html")) << fake.text();
    EXPECT_TRUE(fake.has("frame-message from http://kestran.localhost/index.html")) << fake.text();
    EXPECT_FALSE(fake.has("relayprobe")) << fake.text();
    EXPECT_FALSE(fake.has("page-error")) << fake.text();
    quit_and_expect_balanced(launcher, fake);
}

// A runtime that fails to start, and one whose browser process ends after each load (the page
// is loaded once more, then given up): the notice, and "quit" still works.
TEST(Launcher, AFailingRuntimeShowsTheNotice) {
    for (const wchar_t* failure : {L"create", L"browser"}) {
        SCOPED_TRACE(failure);
        Scratch scratch;
        FakeRuntime fake(scratch, {{L"KESTRAN_FAKE_WV2_FAIL", failure}});
        Launcher launcher(program_with_loader(scratch));
        ASSERT_TRUE(launcher.started());
        expect_notice_and_quit(launcher);
        if (std::wstring(failure) == L"browser") {
            int loads = 0;
            for (const auto& line : fake.lines()) loads += line.starts_with("loaded ");
            EXPECT_EQ(loads, 2) << fake.text();
        }
        EXPECT_TRUE(fake.has("exit live=0 kept=0")) << fake.text();
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    int count = 0;
    wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (count < 4) {
        std::fprintf(stderr, "usage: launcher_test PROGRAM.exe FAKE_RUNTIME.dll FRONT_END_DIR\n");
        return 2;
    }
    g_program = args[count - 3];
    g_fake_runtime = args[count - 2];
    g_front_end = args[count - 1];
    return RUN_ALL_TESTS();
}
