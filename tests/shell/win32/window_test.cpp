// Window "main" from its record, its operations and queries, and the focus rules (needs a display).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "shell/win32/window.h"

namespace kestran::shell::win32 {
namespace {

// Empties the queue once and returns without waiting. That is enough for what the window does
// itself, not for answers that arrive later; those need comes_true.
void pump() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

// Pumps until the condition holds; false if it never does within ten seconds.
bool comes_true(const std::function<bool()>& condition) {
    // Up to 1000 rounds of 10 ms, each pumping before it asks, so the condition sees the effect of
    // messages already queued.
    for (int waited = 0; waited < 10000; waited += 10) {
        pump();
        if (condition()) return true;
        ::Sleep(10);
    }
    return false;
}

// Position and size are in logical units; the tests turn them into pixels with physical().
WindowSpec main_record() {
    WindowSpec spec;  // the launcher's own record: 1280 x 800, at least 1024 x 680, frameless
    spec.x = 100;
    spec.y = 60;
    return spec;
}

// Reports a failed creation with its error and returns null. ASSERT cannot be used in a function
// that returns a value, so each caller checks the pointer before using it.
std::unique_ptr<Window> open(const WindowSpec& spec, Window::Events events = {},
                             ForegroundSwitch foreground = {}) {
    auto window = Window::create(spec, std::move(events), std::move(foreground));
    EXPECT_TRUE(window) << (window ? "" : window.error());
    pump();
    return window ? std::move(*window) : nullptr;
}

// Rounds to the nearest pixel, halves away from zero: 1280 at a scale of 1.5 is 1920, and 1023
// would be 1534.5, hence 1535. The tests compare exactly, so the window has to round in the same
// way.
int physical(double logical, double scale) {
    return static_cast<int>(std::lround(logical * scale));
}

TEST(Win32Window, OpensAtItsRecordsSizeAndPositionFramelessWithTheProgramIcon) {
    auto window = open(main_record());
    ASSERT_TRUE(window);
    const double scale = window->scale_factor();
    // The run at 144 DPI says which scale it set up.
    if (const char* expected = std::getenv("KESTRAN_EXPECT_SCALE")) {
        // 144 DPI against the usual 96 is 1.5, a value a double holds exactly, so plain equality
        // will do.
        EXPECT_EQ(scale, std::stod(expected));
    } else {
        EXPECT_GE(scale, 1.0);
    }
    EXPECT_EQ(window->title(), "KESTRAN");
    const Position at = window->outer_position();
    EXPECT_EQ(at.x, physical(100, scale));
    EXPECT_EQ(at.y, physical(60, scale));
    const Size inner = window->inner_size();
    EXPECT_EQ(inner.width, physical(1280, scale));
    EXPECT_EQ(inner.height, physical(800, scale));
    // No system frame: the page's area is the whole window.
    const Size outer = window->outer_size();
    EXPECT_EQ(outer.width, inner.width);
    EXPECT_EQ(outer.height, inner.height);
    const Position inner_at = window->inner_position();
    EXPECT_EQ(inner_at.x, at.x);
    EXPECT_EQ(inner_at.y, at.y);

    const WindowState state = window->state();
    EXPECT_TRUE(state.visible);
    EXPECT_FALSE(state.minimized);
    EXPECT_FALSE(state.maximized);
    EXPECT_FALSE(state.decorated);
    EXPECT_TRUE(state.resizable);
    EXPECT_TRUE(state.closable);

    HICON program = load_program_icon(::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON));
    // The stock application icon would mean that the program's own was not found.
    EXPECT_NE(program, ::LoadIconW(nullptr, IDI_APPLICATION)) << "icon 32512 not found";
    // Compares handles, not pictures: load_program_icon must return the same handle when asked for
    // the same size again.
    EXPECT_EQ(reinterpret_cast<HICON>(::GetClassLongPtrW(window->hwnd(), GCLP_HICON)), program);
}

TEST(Win32Window, CannotBeMadeSmallerThanItsMinimum) {
    auto window = open(main_record());
    ASSERT_TRUE(window);
    const double scale = window->scale_factor();
    ::SetWindowPos(window->hwnd(), nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER);
    pump();
    // Both requested sides are below the minimum, so each is raised on its own. Without a system
    // frame the outer size is the page's size, and the record's minimum can be compared with it
    // directly.
    const Size size = window->outer_size();
    EXPECT_EQ(size.width, physical(1024, scale));
    EXPECT_EQ(size.height, physical(680, scale));
}

TEST(Win32Window, CentredAndSystemPlacedRecords) {
    WindowSpec centred;
    centred.width = 800;
    centred.height = 600;
    centred.center = true;
    auto window = open(centred);
    ASSERT_TRUE(window);
    auto monitor = window->current_monitor();
    ASSERT_TRUE(monitor);
    const Size size = window->outer_size();
    const Position at = window->outer_position();
    // Centred in the work area, which leaves out the taskbar, and measured from its corner, which
    // need not be 0. A work area 1920 wide starting at 0 puts an 800-pixel window at 560. One
    // pixel of slack allows for an odd difference halved either way.
    EXPECT_LE(
        std::abs(at.x - (monitor->work_position.x + (monitor->work_size.width - size.width) / 2)),
        1);
    EXPECT_LE(
        std::abs(at.y - (monitor->work_position.y + (monitor->work_size.height - size.height) / 2)),
        1);

    WindowSpec placed_by_system;  // no position, not centred
    auto other = open(placed_by_system);
    ASSERT_TRUE(other);
    const double scale = other->scale_factor();
    EXPECT_EQ(other->inner_size().width, physical(1280, scale));
    EXPECT_EQ(other->inner_size().height, physical(800, scale));
}

TEST(Win32Window, MinimizeMaximizeAndCloseActAndTheQueriesReportThem) {
    int destroyed = 0;
    // Declared before it is filled because the callback below has to refer to it.
    std::unique_ptr<Window> window;
    window = open(main_record(), {.destroyed = [&] {
                      ++destroyed;
                      // The Window object is deleted while its own callback is running, so Window
                      // must not touch its members once `destroyed` returns.
                      window.reset();  // the owner drops it inside the call, as the shell does
                  }});
    ASSERT_TRUE(window);
    const Size before = window->outer_size();

    // The window manager answers each change later, and an answer that comes after the next
    // change undoes it: every step waits for the state it asked for.
    window->toggle_maximize();
    ASSERT_TRUE(comes_true([&] { return window->state().maximized; }));
    window->toggle_maximize();
    EXPECT_TRUE(comes_true([&] {
        // The size is part of the condition, since the maximized flag may clear before the old
        // size is back.
        const Size now = window->outer_size();
        return !window->state().maximized && now.width == before.width &&
               now.height == before.height;
    }));

    window->minimize();
    pump();
    EXPECT_TRUE(window->state().minimized);
    EXPECT_TRUE(window->state().visible);

    // Kept aside, because close() leads to `window` being null by the time the handle is checked.
    HWND hwnd = window->hwnd();
    window->close();
    pump();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(window, nullptr);
    EXPECT_FALSE(::IsWindow(hwnd));
}

// `destroyed` is for a window that goes away under its owner. An owner dropping the object knows
// already, and a call then could reach state it is tearing down. The pump gives a late report the
// chance to show.
TEST(Win32Window, DestroyingTheObjectDoesNotReportDestroyed) {
    int destroyed = 0;
    auto window = open(main_record(), {.destroyed = [&] { ++destroyed; }});
    ASSERT_TRUE(window);
    HWND hwnd = window->hwnd();
    window.reset();
    pump();
    EXPECT_EQ(destroyed, 0);
    EXPECT_FALSE(::IsWindow(hwnd));
}

TEST(Win32Window, ShowBringsBackAHiddenWindowButNeverRestoresAMinimizedOne) {
    auto window = open(main_record());
    ASSERT_TRUE(window);
    window->hide();
    pump();
    EXPECT_FALSE(window->state().visible);
    window->show();
    pump();
    EXPECT_TRUE(window->state().visible);
    EXPECT_FALSE(window->state().minimized);

    window->minimize();
    pump();
    window->show();  // visible already: nothing changes
    pump();
    EXPECT_TRUE(window->state().minimized);

    // Hiding and showing keeps the minimized state: show() must not use a command that would also
    // restore the window.
    window->hide();
    pump();
    window->show();
    pump();
    EXPECT_TRUE(window->state().visible);
    EXPECT_TRUE(window->state().minimized);
}

// Restoring a minimized window is the tray's, tested through the launcher: here, under Wine,
// the window manager's late answer to a minimize just made could undo a restore sent at once.
TEST(Win32Window, RestoreLeavesAWindowThatIsNotMinimizedAndARecordCanStartMinimized) {
    auto window = open(main_record());
    ASSERT_TRUE(window);
    window->toggle_maximize();
    ASSERT_TRUE(comes_true([&] { return window->state().maximized; }));
    window->restore();
    pump();
    // A plain system restore would also bring a maximized window back to its normal size;
    // restore() has to leave it alone.
    EXPECT_TRUE(window->state().maximized);
    EXPECT_FALSE(window->state().minimized);

    WindowSpec spec = main_record();
    spec.minimized = true;
    auto started = open(spec);
    ASSERT_TRUE(started);
    EXPECT_TRUE(started->state().minimized);
    EXPECT_TRUE(started->state().visible);
    EXPECT_FALSE(started->state().focused);
}

TEST(Win32Window, SetFocusActsOnlyOnAVisibleNotMinimizedNotForegroundWindow) {
    struct Case {
        const char* name;
        bool hidden, minimized, in_front;
        // Used up in order, one for each attempt to bring the window forward.
        std::vector<bool> answers;  // what each foreground change gets
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"hidden", true, false, false, {true}, {}},
        {"minimized", false, true, false, {true}, {}},
        {"already in front", false, false, true, {true}, {}},
        {"granted", false, false, false, {true}, {"bring"}},
        {"refused once", false, false, false, {false, true}, {"bring", "alt", "bring"}},
        {"refused twice: one more try only",
         false,
         false,
         false,
         {false, false},
         {"bring", "alt", "bring"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> calls;
        std::size_t answer = 0;
        HWND self = nullptr;
        ForegroundSwitch fake;
        // Reads `self` when called, not now: the window needs this object to be created, so its
        // handle is filled in afterwards.
        fake.foreground = [&] { return c.in_front ? self : nullptr; };
        fake.bring = [&](HWND) {
            calls.push_back("bring");
            // Attempts beyond the listed answers are granted, but still recorded, so one try too
            // many fails the comparison of calls.
            return answer < c.answers.size() ? bool(c.answers[answer++]) : true;
        };
        fake.tap_alt = [&] { calls.push_back("alt"); };
        auto window = open(main_record(), {}, fake);
        ASSERT_TRUE(window);
        self = window->hwnd();
        if (c.minimized) window->minimize();
        if (c.hidden) window->hide();
        pump();
        // The result says whether an attempt was made, not whether it worked: the case refused
        // twice still returns true.
        EXPECT_EQ(window->set_focus(), !c.expected.empty());
        EXPECT_EQ(calls, c.expected);
    }
}

TEST(Win32Window, SetFocusBringsABackWindowToTheFront) {
    auto first = open(main_record());
    auto second = open(main_record());
    ASSERT_TRUE(first && second);
    ::SetForegroundWindow(second->hwnd());
    pump();
    ASSERT_EQ(::GetForegroundWindow(), second->hwnd());
    EXPECT_FALSE(first->state().focused);
    EXPECT_TRUE(first->set_focus());
    pump();
    EXPECT_EQ(::GetForegroundWindow(), first->hwnd());
    EXPECT_TRUE(first->state().focused);
    EXPECT_FALSE(first->set_focus());  // in front now: nothing to do
}

TEST(Win32Window, DraggingStartsOnlyWhileTheButtonIsDown) {
    auto window = open(main_record());
    ASSERT_TRUE(window);
    const Position before = window->outer_position();
    // No button is held during the test, so the call must decline and the window stay put.
    // Starting a move without one would leave the window following the pointer.
    EXPECT_FALSE(window->start_dragging());
    pump();
    EXPECT_EQ(window->outer_position().x, before.x);
    EXPECT_EQ(window->outer_position().y, before.y);
}

TEST(Win32Window, MonitorQueries) {
    auto window = open(main_record());
    ASSERT_TRUE(window);
    const auto monitors = all_monitors();
    ASSERT_FALSE(monitors.empty());
    auto primary = primary_monitor();
    ASSERT_TRUE(primary);
    // Windows places the primary monitor's corner at the origin of the virtual screen; other
    // monitors may lie at negative positions.
    EXPECT_EQ(primary->position.x, 0);
    EXPECT_EQ(primary->position.y, 0);
    EXPECT_GT(primary->size.width, 0);
    EXPECT_GT(primary->work_size.height, 0);
    EXPECT_EQ(primary->scale_factor, window->scale_factor());
    auto current = window->current_monitor();
    ASSERT_TRUE(current);
    // Holds because the record opens the window near the primary monitor's corner.
    EXPECT_EQ(current->name, primary->name);
    auto under = monitor_at({primary->position.x + 10, primary->position.y + 10});
    ASSERT_TRUE(under);
    EXPECT_EQ(under->name, primary->name);
    // A point off all screens has to give nothing, not the nearest monitor.
    EXPECT_FALSE(monitor_at({-100000, -100000}));

    ::SetCursorPos(primary->position.x + 321, primary->position.y + 123);
    const Position cursor = cursor_position();
    // The two offsets differ, so swapped coordinates would be noticed.
    EXPECT_EQ(cursor.x, primary->position.x + 321);
    EXPECT_EQ(cursor.y, primary->position.y + 123);
}

TEST(Win32Window, ShowsALineOfTextWhereThePageWouldBe) {
    auto window = open(main_record());
    ASSERT_TRUE(window);
    // Letters outside ASCII make the text pass through a real conversion to the system's wide
    // characters and back, which plain English would survive even if done wrongly.
    window->set_text("Кириллица and text");
    EXPECT_EQ(window->text(), "Кириллица and text");
}

}  // namespace
}  // namespace kestran::shell::win32
