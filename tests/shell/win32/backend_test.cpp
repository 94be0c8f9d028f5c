// The Windows backend as the shell core uses it: autostart, the window without a WebView2
// runtime, the dialogs and the address opener (needs a display).

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>

#include "shell/backend.h"
#include "shell/win32/run_key.h"
#include "shell/win32/window.h"

namespace kestran::shell {
namespace {

// A failure is recorded here with the backend's error text, but a helper that returns a value
// cannot end the test. It returns null instead, and each caller asserts on the pointer before
// using it.
std::unique_ptr<Backend> make_backend() {
    auto backend = create_backend({});
    EXPECT_TRUE(backend) << (backend ? "" : backend.error());
    return backend ? std::move(*backend) : nullptr;
}

// The path of the running test program, which is what the backend is expected to write into the
// Run value.
std::string this_program() {
    wchar_t path[MAX_PATH]{};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return win32::narrow(path);
}

TEST(Win32Backend, AutostartWritesAndRemovesTheRunValue) {
    auto backend = make_backend();
    ASSERT_TRUE(backend);
    const AutostartEntry entry{"KESTRAN Launcher", "kestran-launcher", {"--minimized"}, {}};
    // Clears a value that an interrupted earlier run may have left, so the checks below start from
    // a known state.
    ASSERT_TRUE(backend->disable_autostart(entry));
    EXPECT_FALSE(backend->autostart_enabled(entry));

    ASSERT_TRUE(backend->enable_autostart(entry));
    EXPECT_TRUE(backend->autostart_enabled(entry));
    // The program path stands in quotes so that a space in a folder name does not split the
    // command; the argument follows outside them.
    EXPECT_EQ(win32::read_run_value("kestran-launcher"), "\"" + this_program() + "\" --minimized");

    ASSERT_TRUE(backend->disable_autostart(entry));
    EXPECT_FALSE(backend->autostart_enabled(entry));
    EXPECT_EQ(win32::read_run_value("kestran-launcher"), std::nullopt);
    EXPECT_TRUE(backend->disable_autostart(entry));  // already off
}

TEST(Win32Backend, AWindowWithoutRuntimeSaysOneIsNeededWhereThePageWouldBe) {
    auto backend = make_backend();
    ASSERT_TRUE(backend);
    EXPECT_EQ(backend->asset_origin(), "http://kestran.localhost");
    EXPECT_EQ(backend->post_message_function(),
              "(text) => window.chrome.webview.postMessage(text)");
    WindowSetup setup;
    setup.url = "http://kestran.localhost/index.html";
    auto window = backend->create_window(setup, {});
    ASSERT_TRUE(window) << window.error();
    EXPECT_EQ((*window)->title(), "KESTRAN");
    EXPECT_TRUE((*window)->state().visible);
    EXPECT_EQ((*window)->view().url(), "http://kestran.localhost/index.html");
    // The outer optional tells whether the callback ran, the inner result what it was given. No
    // loop runs in this test, so the answer has to come inside the call.
    std::optional<Result<Json>> answer;
    (*window)->view().call_async("return 1",
                                 [&](Result<Json> result) { answer = std::move(result); });
    ASSERT_TRUE(answer);
    ASSERT_FALSE(*answer);
    EXPECT_EQ(answer->error(), "the web view is not available");

    // Looks at the real window from outside, by class and title, because the message and the
    // button are native child controls and not part of any page.
    HWND hwnd = ::FindWindowW(L"KestranWindow", L"KESTRAN");
    ASSERT_NE(hwnd, nullptr);
    HWND text = ::FindWindowExW(hwnd, nullptr, L"STATIC", nullptr);
    ASSERT_NE(text, nullptr);
    // The buffer is used for both the message and the button; each read overwrites the text before
    // it.
    wchar_t line[200]{};
    ::GetWindowTextW(text, line, 200);
    EXPECT_EQ(win32::narrow(line),
              "The Microsoft Edge WebView2 Runtime is needed to show this window.");
    EXPECT_TRUE(::IsWindowVisible(text));
    HWND button = ::FindWindowExW(hwnd, nullptr, L"BUTTON", nullptr);
    ASSERT_NE(button, nullptr);
    ::GetWindowTextW(button, line, 200);
    EXPECT_EQ(win32::narrow(line), "Get the WebView2 Runtime");
    EXPECT_TRUE(::IsWindowVisible(button));
}

// Answers the next dialog with this title by its button.
class DialogAnswer {
  public:
    // A modal dialog keeps the test's own thread busy, so a second thread looks for it, up to 500
    // times with 10 ms between, about five seconds. #32770 is the window class of system dialogs.
    // The click is posted, so this thread does not wait for the dialog to handle it.
    DialogAnswer(std::wstring title, int button)
        : thread_([this, title = std::move(title), button] {
              for (int i = 0; i < 500; ++i) {
                  HWND dialog = ::FindWindowW(L"#32770", title.c_str());
                  if (dialog != nullptr && ::IsWindowVisible(dialog)) {
                      seen_ = true;
                      ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
                      return;
                  }
                  ::Sleep(10);
              }
          }) {}
    // Joins the thread also when an assertion leaves the test early; destroying a std::thread that
    // is still joinable ends the process.
    ~DialogAnswer() { seen(); }
    // Waits for the search to end before reading the flag, so false means the dialog did not turn
    // up in the whole time. Later calls return the same answer at once.
    bool seen() {
        if (thread_.joinable()) thread_.join();
        return seen_;
    }

  private:
    // Declared before the thread: members are built in this order, and the thread may set the flag
    // as soon as it starts.
    std::atomic<bool> seen_{false};
    std::thread thread_;
};

// A loop runs once: each case gets a backend of its own.
TEST(Win32Backend, MessageBoxesAnswerWhetherOkWasChosen) {
    // With a cancel button, OK gives true and Cancel gives false; with OK alone, the answer is
    // true.
    for (auto [button, with_cancel, expected] :
         {std::tuple{IDOK, true, true}, std::tuple{IDCANCEL, true, false},
          std::tuple{IDOK, false, true}}) {
        SCOPED_TRACE(button);
        auto backend = make_backend();
        ASSERT_TRUE(backend);
        auto window = backend->create_window(WindowSetup{}, {});
        ASSERT_TRUE(window);
        // Starts looking before the box is opened, since nothing on this thread could answer it
        // afterwards.
        DialogAnswer answer(L"KESTRAN", button);
        // Empty until the callback runs. An empty optional does not equal false, so the cancel
        // case also fails if no answer came.
        std::optional<bool> chosen;
        backend->message_box(**window, "KESTRAN", "Delete the cache?", with_cancel, [&](bool ok) {
            // Stores the answer before it ends the loop, because run() below returns to the checks
            // once quit() takes effect.
            chosen = ok;
            backend->loop()->quit();
        });
        backend->loop()->run();
        EXPECT_TRUE(answer.seen());
        EXPECT_EQ(chosen, expected);
    }
}

// Wine's folder picker ignores an OK posted from outside, so only the cancel path is driven.
TEST(Win32Backend, TheFolderPickerOpensWithItsTitleAndGivesNothingWhenCancelled) {
    auto backend = make_backend();
    ASSERT_TRUE(backend);
    auto window = backend->create_window(WindowSetup{}, {});
    ASSERT_TRUE(window);
    FileDialogSpec spec;
    spec.kind = FileDialogKind::OpenFolder;
    spec.title = "Choose the install folder";
    spec.default_path = "C:\\windows";
    DialogAnswer answer(L"Choose the install folder", IDCANCEL);
    // Two layers: the outer one is filled when the callback runs, the inner one stays empty when
    // the user cancels. A single optional could not tell a cancelled dialog from a missing answer.
    std::optional<std::optional<std::vector<std::string>>> chosen;
    backend->file_dialog(**window, spec, [&](std::optional<std::vector<std::string>> paths) {
        chosen = std::move(paths);
        backend->loop()->quit();
    });
    backend->loop()->run();
    EXPECT_TRUE(answer.seen());
    ASSERT_TRUE(chosen);
    EXPECT_FALSE(chosen->has_value());
}

TEST(Win32Backend, OnlyWebMailAndPhoneAddressesReachTheShell) {
    auto backend = make_backend();
    ASSERT_TRUE(backend);
    for (const char* url : {"file:///C:/Windows/notepad.exe", "C:\\Windows\\notepad.exe",
                            "javascript:alert(1)", "ms-settings:", "http://", "notepad"}) {
        SCOPED_TRACE(url);
        auto opened = backend->open_url(url);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), "only http, https, mailto and tel addresses can be opened");
    }
}

}  // namespace
}  // namespace kestran::shell
