#pragma once
// The notification-area icon through Shell_NotifyIconW: the icon, its tooltip, the menu that a
// left or right button release opens, and the icon added again whenever the taskbar is
// re-created (Explorer restarted, or not yet up when the program started).

#include <windows.h>

#include <memory>

#include "common/result.h"
#include "shell/tray.h"

namespace kestran::shell::win32 {

class NotifyIcon {
  public:
    // The message the icon's events arrive with (the mouse message in lParam).
    static constexpr UINT CALLBACK_MESSAGE = WM_APP + 0x40;
    static constexpr UINT ICON_ID = 1;

    // The image is the tray record's RGBA pixels when it has any, else the program's icon.
    static Result<std::unique_ptr<NotifyIcon>> create(TraySpec spec);
    // Removes the icon.
    ~NotifyIcon();
    NotifyIcon(const NotifyIcon&) = delete;
    NotifyIcon& operator=(const NotifyIcon&) = delete;

    // The window the icon's events are sent to.
    HWND window() const { return window_; }
    // Whether the taskbar took the icon the last time it was offered.
    bool added() const { return added_; }

  private:
    explicit NotifyIcon(TraySpec spec) : spec_(std::move(spec)) {}
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    void add();
    void on_mouse(UINT mouse_message);
    void open_menu();

    TraySpec spec_;
    HWND window_ = nullptr;
    HICON icon_ = nullptr;
    bool owns_icon_ = false;
    HMENU menu_ = nullptr;
    UINT taskbar_created_ = 0;
    bool added_ = false;
};

}  // namespace kestran::shell::win32
