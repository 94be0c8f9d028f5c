// The launcher program itself under Wine: it starts, opens window "main", registers its
// notification-area icon, says on standard error that it has no web view, answers the icon's
// menu, and exits 0 through "quit" (needs a display). The program is the first argument.

#include <gtest/gtest.h>

#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "shell/win32/notify_icon.h"

namespace {

std::wstring g_program;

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
    Launcher() {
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
        std::wstring line = L"\"" + g_program + L"\"";
        started_ = ::CreateProcessW(g_program.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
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

    // "quit" ends the program with code 0, and its icon goes with it.
    ASSERT_TRUE(launcher.pick(icon, 2));
    EXPECT_EQ(launcher.wait(30000), std::optional<DWORD>(0));
    EXPECT_FALSE(taskbar_knows(icon));
    EXPECT_NE(launcher.standard_error().find("has no web view"), std::string::npos)
        << launcher.standard_error();
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    int count = 0;
    wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (count < 2) {
        std::fprintf(stderr, "usage: launcher_test PROGRAM.exe\n");
        return 2;
    }
    g_program = args[count - 1];
    return RUN_ALL_TESTS();
}
