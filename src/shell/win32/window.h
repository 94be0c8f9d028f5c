#pragma once
// One top-level Win32 window made from a window record: sizes in logical pixels scaled by the
// monitor's DPI, optionally without the system frame (the page draws its own title bar), with
// the program's icon 32512. Can hold a native line of text and a button where the web view goes
// when there is none.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "shell/backend.h"

namespace kestran::shell::win32 {

// The foreground change behind set_focus, apart so that Windows' refusal can be tested.
struct ForegroundSwitch {
    std::function<HWND()> foreground = [] { return ::GetForegroundWindow(); };
    std::function<bool(HWND)> bring = [](HWND hwnd) { return ::SetForegroundWindow(hwnd) != 0; };
    // A synthetic Alt press and release: Windows lets the next foreground change through.
    std::function<void()> tap_alt;  // empty: SendInput
};

// The resource id of the program's icon group, the default window icon.
inline constexpr int PROGRAM_ICON_ID = 32512;

// The program's icon at a size, or the system's application icon when the program has none.
HICON load_program_icon(int width, int height);

class Window {
  public:
    struct Events {
        // The window went away by itself (user or close()); the owner may destroy the object
        // inside this call.
        std::function<void()> destroyed;
        // The client area changed size (also after a change of DPI).
        std::function<void()> resized;
    };

    static Result<std::unique_ptr<Window>> create(const WindowSpec& spec, Events events,
                                                  ForegroundSwitch foreground = {});
    // Destroys the native window without calling destroyed.
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    HWND hwnd() const { return hwnd_; }

    void minimize();
    void toggle_maximize();
    void close();
    // Starts the system's move loop; false (and nothing happens) unless the primary button is
    // still down.
    bool start_dragging();
    void hide();
    // Makes a hidden window visible in the state it had; a minimized window stays minimized.
    void show();
    // Only for a visible, not minimized, not foreground window; false when it did nothing.
    bool set_focus();
    // A minimized window back to its size before, activated; others unchanged.
    void restore();

    // The line of text shown in the client area (none: empty).
    void set_text(const std::string& text);
    std::string text() const;
    // A button under the line of text; `pressed` runs when it is clicked.
    void set_action(const std::string& label, std::function<void()> pressed);
    HWND action_button() const { return button_; }

    std::string title() const;
    double scale_factor() const;
    Size inner_size() const;
    Size outer_size() const;
    Position inner_position() const;
    Position outer_position() const;
    WindowState state() const;
    std::optional<Monitor> current_monitor() const;

  private:
    Window(const WindowSpec& spec, Events events, ForegroundSwitch foreground);
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT hit_test(LPARAM lparam) const;
    void layout_text();

    WindowSpec spec_;
    Events events_;
    ForegroundSwitch foreground_;
    HWND hwnd_ = nullptr;
    HWND text_ = nullptr;
    HWND button_ = nullptr;
    std::function<void()> pressed_;
    HFONT font_ = nullptr;
};

// Screen queries, physical pixels.
std::vector<Monitor> all_monitors();
std::optional<Monitor> primary_monitor();
std::optional<Monitor> monitor_at(Position point);
Position cursor_position();
// The scale of the monitor's effective DPI against 96.
double monitor_scale(HMONITOR monitor);

std::wstring widen(const std::string& text);
std::string narrow(const std::wstring& text);

}  // namespace kestran::shell::win32
