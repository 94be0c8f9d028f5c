// The notification-area icon: registration, its events, its menu and the re-created taskbar
// (needs a display: Wine's taskbar lives on it).

#include <gtest/gtest.h>

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <atomic>
#include <thread>
#include <vector>

#include "shell/win32/message_loop.h"
#include "shell/win32/notify_icon.h"
#include "shell/win32/window.h"

namespace kestran::shell::win32 {
namespace {

// Drives a real notification-area icon through its callback message and checks its taskbar
// registration, the events and menu choices it reports, and their effect on a window. Handling a
// button release holds up the thread until the menu closes, so a MenuPicker has to be started on
// its own thread before the message is handled. Tests with a Recorder send the message
// synchronously, while those with a Launcher post it and let the message loop deliver it. pump()
// drains the queued messages without blocking, for the test that waits on a broadcast.
void pump() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

TraySpec launcher_tray() {
    TraySpec spec;
    // The order matters to the tests: MenuPicker counts presses of the down arrow, so 1 lands on
    // "show" and 2 on "quit".
    spec.menu = {{"show", "Показать KESTRAN", true}, {"quit", "Выход", true}};
    spec.tooltip = "KESTRAN Launcher";
    return spec;
}

// Whether the taskbar knows an icon of this window and id: modifying an unknown one fails.
bool taskbar_knows(HWND window) {
    // The tip text stays zeroed, so a successful probe also sets an empty tooltip on the icon.
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = NotifyIcon::ICON_ID;
    data.uFlags = NIF_TIP;
    return ::Shell_NotifyIconW(NIM_MODIFY, &data) != 0;
}

// Plays the user at the menu once it is open: `downs` presses of the down arrow, then Enter, or
// Escape when `downs` is 0. Reports whether a menu opened.
class MenuPicker {
  public:
    explicit MenuPicker(int downs) : thread_([this, downs] { pick(downs); }) {}
    ~MenuPicker() { stop(); }
    // Waits for the key thread, then reports its result. The joinable check lets a test call it
    // first and the destructor call it again.
    bool stop() {
        if (thread_.joinable()) thread_.join();
        return opened_;
    }
    // The keys are sent, or it gave up waiting for a menu.
    bool done() const { return done_; }

  private:
    void pick(int downs) {
        // 500 tries with a 10 ms sleep give the menu about five seconds to appear before the
        // thread gives up.
        for (int i = 0; i < 500; ++i) {
            // "#32768" is the system's window class for popup menus. The window can exist before
            // it is shown, hence the visibility test as well.
            HWND menu = ::FindWindowW(L"#32768", nullptr);
            if (menu != nullptr && ::IsWindowVisible(menu)) {
                opened_ = true;
                // The keys are posted to the menu window's queue, so this thread does not wait for
                // the menu to act on them.
                for (int d = 0; d < downs; ++d) ::PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
                ::PostMessageW(menu, WM_KEYDOWN, downs == 0 ? VK_ESCAPE : VK_RETURN, 0);
                break;
            }
            ::Sleep(10);
        }
        done_ = true;
    }
    std::atomic<bool> opened_{false};
    std::atomic<bool> done_{false};
    // Declared last because members are initialised in declaration order: both flags must exist
    // before the thread that writes them starts.
    std::thread thread_;
};

// The icon's callbacks hold a reference to this, so it is declared before the icon in each test
// and destroyed after it.
struct Recorder {
    std::vector<TrayIconEvent> icon_events;
    std::vector<std::string> menu_choices;
};

// Replaces both callbacks in the spec it is given, so a caller can vary the menu or tooltip but
// not the handlers.
std::unique_ptr<NotifyIcon> make_icon(Recorder& recorder, TraySpec spec = launcher_tray()) {
    spec.on_icon = [&recorder](const TrayIconEvent& event) {
        recorder.icon_events.push_back(event);
    };
    // Builds an owned string from the view, so the record does not depend on how long the icon
    // keeps the id alive.
    spec.on_menu = [&recorder](std::string_view id) { recorder.menu_choices.emplace_back(id); };
    auto icon = NotifyIcon::create(std::move(spec));
    EXPECT_TRUE(icon) << (icon ? "" : icon.error());
    return icon ? std::move(*icon) : nullptr;
}

// SendMessageW returns only after the window has handled the message, so events are already
// recorded when this returns and no pumping is needed. The low word of the last argument carries
// the mouse message, the high word the icon id.
void send_mouse(const NotifyIcon& icon, UINT mouse_message) {
    ::SendMessageW(icon.window(), NotifyIcon::CALLBACK_MESSAGE, NotifyIcon::ICON_ID,
                   MAKELPARAM(mouse_message, NotifyIcon::ICON_ID));
}

TEST(NotifyIcon, IsRegisteredWithTheTaskbarUntilDestroyed) {
    Recorder recorder;
    auto icon = make_icon(recorder);
    ASSERT_TRUE(icon);
    EXPECT_TRUE(icon->added());
    // Kept in a local because the icon object is gone by the time the taskbar is asked again.
    HWND window = icon->window();
    EXPECT_TRUE(taskbar_knows(window));
    icon.reset();
    EXPECT_FALSE(taskbar_knows(window));
}

TEST(NotifyIcon, IsAddedAgainWhenTheTaskbarIsRecreated) {
    Recorder recorder;
    auto icon = make_icon(recorder);
    ASSERT_TRUE(icon);
    // The taskbar forgets it, as a restarted Explorer does.
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = icon->window();
    data.uID = NotifyIcon::ICON_ID;
    // Goes straight to the taskbar, past the NotifyIcon object, which gets no call about the
    // removal.
    ASSERT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &data));
    ASSERT_FALSE(taskbar_knows(icon->window()));

    // The new taskbar's broadcast reaches the icon's window.
    ::PostMessageW(HWND_BROADCAST, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    // Polls for about a second. The broadcast is only posted, so this thread has to pump before
    // the icon's window can react to it.
    for (int i = 0; i < 100 && !taskbar_knows(icon->window()); ++i) {
        pump();
        ::Sleep(10);
    }
    EXPECT_TRUE(taskbar_knows(icon->window()));
}

TEST(NotifyIcon, MouseMessagesBecomeIconEventsAndOnlyButtonReleasesOpenTheMenu) {
    struct Case {
        UINT message;
        TrayEventKind kind;
        MouseButton button;
        MouseButtonState state;
        bool opens_menu;
    };
    // Not every column is compared: the button is ignored for Move, and the state counts only for
    // Click, so those entries are fillers.
    const std::vector<Case> cases = {
        {WM_LBUTTONUP, TrayEventKind::Click, MouseButton::Left, MouseButtonState::Up, true},
        {WM_RBUTTONUP, TrayEventKind::Click, MouseButton::Right, MouseButtonState::Up, true},
        {WM_LBUTTONDOWN, TrayEventKind::Click, MouseButton::Left, MouseButtonState::Down, false},
        {WM_RBUTTONDOWN, TrayEventKind::Click, MouseButton::Right, MouseButtonState::Down, false},
        {WM_MBUTTONUP, TrayEventKind::Click, MouseButton::Middle, MouseButtonState::Up, false},
        {WM_LBUTTONDBLCLK, TrayEventKind::DoubleClick, MouseButton::Left, MouseButtonState::Up,
         false},
        {WM_MOUSEMOVE, TrayEventKind::Move, MouseButton::Left, MouseButtonState::Up, false},
    };
    // A new recorder and icon for each case keep the event count at exactly one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Recorder recorder;
        auto icon = make_icon(recorder);
        ASSERT_TRUE(icon);
        bool menu_opened;
        if (c.opens_menu) {
            // Started before the message is sent, since the send does not return until the menu is
            // closed. With 0 presses it sends Escape.
            MenuPicker dismiss(0);
            send_mouse(*icon, c.message);
            menu_opened = dismiss.stop();
        } else {
            send_mouse(*icon, c.message);
            // No picker is needed here: the send has returned, so a menu still visible would be
            // one that should not have opened.
            menu_opened = ::FindWindowW(L"#32768", nullptr) != nullptr &&
                          ::IsWindowVisible(::FindWindowW(L"#32768", nullptr));
        }
        EXPECT_EQ(menu_opened, c.opens_menu);
        ASSERT_EQ(recorder.icon_events.size(), 1u);
        const TrayIconEvent& event = recorder.icon_events[0];
        EXPECT_EQ(event.kind, c.kind);
        if (c.kind != TrayEventKind::Move) {
            EXPECT_EQ(event.button, c.button);
        }
        if (c.kind == TrayEventKind::Click) {
            EXPECT_EQ(event.state, c.state);
        }
        // Dismissing the menu with Escape must not count as a choice.
        EXPECT_TRUE(recorder.menu_choices.empty());
    }
}

TEST(NotifyIcon, TheMenuReportsTheChosenItemById) {
    // The first down arrow highlights the first item, so one press and Enter choose "show", and
    // two choose "quit".
    for (auto [downs, expected] : {std::pair{1, "show"}, std::pair{2, "quit"}}) {
        Recorder recorder;
        auto icon = make_icon(recorder);
        ASSERT_TRUE(icon);
        MenuPicker picker(downs);
        send_mouse(*icon, WM_RBUTTONUP);
        EXPECT_TRUE(picker.stop());
        EXPECT_EQ(recorder.menu_choices, std::vector<std::string>{expected});
    }
}

// The launcher's own handlers, on the loop: "show" and the left click bring window "main" back,
// "quit" ends the loop with code 0.
struct Launcher {
    // Members are destroyed in reverse order, so the icon, whose callbacks use the window and the
    // loop through this object, goes first and the loop last.
    std::unique_ptr<MessageLoop> loop;
    std::unique_ptr<Window> main;
    std::unique_ptr<NotifyIcon> icon;

    Launcher() {
        auto made = MessageLoop::create();
        EXPECT_TRUE(made);
        loop = std::move(*made);
        WindowSpec spec;
        spec.x = 50;
        spec.y = 50;
        auto window = Window::create(spec, {});
        EXPECT_TRUE(window);
        main = std::move(*window);
        TraySpec tray = launcher_tray();
        tray.on_menu = [this](std::string_view id) {
            if (id == "show") {
                bring_back();
            } else if (id == "quit") {
                loop->exit(0);
            }
        };
        tray.on_icon = [this](const TrayIconEvent& event) {
            // Button and state are both tested, so the press that precedes a release does nothing,
            // and a right click only opens the menu.
            if (event.kind == TrayEventKind::Click && event.button == MouseButton::Left &&
                event.state == MouseButtonState::Up)
                bring_back();
        };
        auto made_icon = NotifyIcon::create(std::move(tray));
        EXPECT_TRUE(made_icon);
        icon = std::move(*made_icon);
    }
    void bring_back() {
        main->show();
        main->set_focus();
    }
    // Runs the loop until `done` holds, then ends it with 99.
    int run_until(std::function<bool()> done) {
        // Tests the condition on the loop thread and re-posts itself every 10 ms, leaving the loop
        // free to handle messages in between. It refers to itself and to the condition by
        // reference, which holds because run() returns before this frame ends. There is no
        // deadline.
        std::function<void()> check = [&] {
            if (done()) {
                // 99 differs from the 0 of the "quit" item, so a caller can tell which of the two
                // ended the loop.
                loop->exit(99);
            } else {
                loop->post_after(std::chrono::milliseconds(10), check);
            }
        };
        loop->post(check);
        return loop->run();
    }
};

TEST(NotifyIcon, ShowFromTheMenuBringsBackTheHiddenWindow) {
    Launcher launcher;
    ASSERT_TRUE(launcher.icon);
    launcher.main->hide();
    // Already looking for the menu when the loop starts and handles the posted release.
    MenuPicker picker(1);
    ::PostMessageW(launcher.icon->window(), NotifyIcon::CALLBACK_MESSAGE, NotifyIcon::ICON_ID,
                   WM_RBUTTONUP);
    EXPECT_EQ(launcher.run_until([&] { return launcher.main->state().visible; }), 99);
    EXPECT_TRUE(picker.stop());
    EXPECT_TRUE(launcher.main->state().visible);
    EXPECT_EQ(::GetForegroundWindow(), launcher.main->hwnd());
}

TEST(NotifyIcon, QuitFromTheMenuEndsTheLoopWithCodeZero) {
    Launcher launcher;
    ASSERT_TRUE(launcher.icon);
    MenuPicker picker(2);
    ::PostMessageW(launcher.icon->window(), NotifyIcon::CALLBACK_MESSAGE, NotifyIcon::ICON_ID,
                   WM_RBUTTONUP);
    // Run directly, without a polled condition: choosing "quit" has to end the loop by itself.
    EXPECT_EQ(launcher.loop->run(), 0);
    EXPECT_TRUE(picker.stop());
}

TEST(NotifyIcon, ALeftButtonReleaseShowsTheWindowAndOpensTheMenu) {
    Launcher launcher;
    ASSERT_TRUE(launcher.icon);
    launcher.main->hide();
    MenuPicker dismiss(0);
    ::PostMessageW(launcher.icon->window(), NotifyIcon::CALLBACK_MESSAGE, NotifyIcon::ICON_ID,
                   WM_LBUTTONUP);
    // Waits for both effects of one release, the window shown by the icon event and the menu
    // answered by the picker, since they need not come about together.
    EXPECT_EQ(launcher.run_until([&] { return launcher.main->state().visible && dismiss.done(); }),
              99);
    EXPECT_TRUE(dismiss.stop());
    EXPECT_TRUE(launcher.main->state().visible);
}

TEST(NotifyIcon, ALeftClickLeavesAMinimizedWindowMinimized) {
    Launcher launcher;
    ASSERT_TRUE(launcher.icon);
    launcher.main->minimize();
    MenuPicker dismiss(0);
    bool sent = false;
    ::PostMessageW(launcher.icon->window(), NotifyIcon::CALLBACK_MESSAGE, NotifyIcon::ICON_ID,
                   WM_LBUTTONUP);
    launcher.loop->post([&] { sent = true; });  // runs once the click (and its menu) is done
    EXPECT_EQ(launcher.run_until([&] { return sent && dismiss.done(); }), 99);
    EXPECT_TRUE(dismiss.stop());
    // The left release still goes through bring_back(), so this checks that show() and set_focus()
    // leave the minimized state alone.
    EXPECT_TRUE(launcher.main->state().minimized);
}

}  // namespace
}  // namespace kestran::shell::win32
