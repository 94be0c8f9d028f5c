/*
 * Puts an icon in the notification area and turns what the taskbar reports about it into tray
 * events and menu choices. create builds a hidden window, the image and the menu, then offers the
 * icon to the taskbar through add. Mouse messages reach the window procedure, which finds the
 * object through the window's user data and passes them to handle and on_mouse; a left or right
 * release goes on to open_menu. The callbacks run on the window's thread, which has to pump
 * messages. The destructor undoes whatever create got done.
 */
#include "shell/win32/notify_icon.h"

#include <shellapi.h>

#include <cstring>

#include "shell/win32/window.h"

namespace kestran::shell::win32 {

namespace {

constexpr wchar_t kClassName[] = L"KestranNotifyIcon";

// An icon from RGBA rows, top-down; null when the pixels do not fill the size.
HICON icon_from_rgba(int width, int height, const std::vector<std::uint8_t>& rgba) {
    // Four bytes per pixel: 16 by 16 needs exactly 1024. The casts come before the multiplication
    // so that large sizes do not overflow int.
    if (width <= 0 || height <= 0 ||
        rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
        return nullptr;
    // The V5 header is used because it can name an alpha mask. On little-endian Windows these
    // masks put the bytes of a pixel in the order blue, green, red, alpha.
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof(header);
    header.bV5Width = width;
    header.bV5Height = -height;  // top-down
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = ::GetDC(nullptr);
    HBITMAP color = ::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header),
                                       DIB_RGB_COLORS, &bits, nullptr, 0);
    ::ReleaseDC(nullptr, screen);
    if (color == nullptr) return nullptr;
    auto* out = static_cast<std::uint8_t*>(bits);
    // Swaps red and blue: the RGBA bytes 10, 20, 30, 40 are stored as 30, 20, 10, 40. Rows of
    // 32-bit pixels need no padding, so one index serves both buffers.
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        out[i] = rgba[i + 2];
        out[i + 1] = rgba[i + 1];
        out[i + 2] = rgba[i];
        out[i + 3] = rgba[i + 3];
    }
    HBITMAP mask = ::CreateBitmap(width, height, 1, 1, nullptr);
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = color;
    info.hbmMask = mask;
    // CreateIconIndirect copies both bitmaps, so they are deleted here whether or not it
    // succeeded.
    HICON icon = ::CreateIconIndirect(&info);
    ::DeleteObject(color);
    ::DeleteObject(mask);
    return icon;
}

bool register_class() {
    // The static makes registration happen once; later calls get the stored result, even if it was
    // a failure.
    static const bool registered = [] {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof(window_class);
        window_class.lpfnWndProc = DefWindowProcW;  // replaced per window at creation
        window_class.hInstance = ::GetModuleHandleW(nullptr);
        window_class.lpszClassName = kClassName;
        return ::RegisterClassExW(&window_class) != 0 ||
               ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

}  // namespace

Result<std::unique_ptr<NotifyIcon>> NotifyIcon::create(TraySpec spec) {
    if (!register_class()) return fail("cannot register the tray icon's window class");
    // From here on, an early return destroys this object, and its destructor frees the parts made
    // so far. The spec has been moved in, so the code below reads icon->spec_.
    std::unique_ptr<NotifyIcon> icon(new NotifyIcon(std::move(spec)));

    // A hidden top-level window, not a message-only one: only top-level windows receive the
    // taskbar's "TaskbarCreated" broadcast, and the menu needs a window that can be foreground.
    icon->window_ = ::CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, L"", WS_POPUP, 0, 0, 0, 0,
                                      nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (icon->window_ == nullptr)
        return fail("cannot create the tray icon's window (error " +
                    std::to_string(::GetLastError()) + ")");
    ::SetWindowLongPtrW(icon->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(icon.get()));
    ::SetWindowLongPtrW(icon->window_, GWLP_WNDPROC,
                        reinterpret_cast<LONG_PTR>(&NotifyIcon::procedure));

    icon->taskbar_created_ = ::RegisterWindowMessageW(L"TaskbarCreated");
    // An elevated program would otherwise not hear from a re-created taskbar.
    ::ChangeWindowMessageFilterEx(icon->window_, icon->taskbar_created_, MSGFLT_ALLOW, nullptr);

    const TraySpec& s = icon->spec_;
    icon->icon_ = icon_from_rgba(s.icon_width, s.icon_height, s.icon_rgba);
    // Only an icon made from pixels is marked as owned. The destructor leaves the program's icon
    // alone.
    icon->owns_icon_ = icon->icon_ != nullptr;
    if (icon->icon_ == nullptr)
        icon->icon_ =
            load_program_icon(::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON));

    icon->menu_ = ::CreatePopupMenu();
    if (icon->menu_ == nullptr) return fail("cannot create the tray menu");
    // Command ids start at 1 because TrackPopupMenuEx returns 0 when nothing is chosen. The item
    // at index 1 gets id 2, and open_menu subtracts 1 to find it again.
    for (std::size_t i = 0; i < s.menu.size(); ++i) {
        const UINT flags = MF_STRING | (s.menu[i].enabled ? MF_ENABLED : MF_GRAYED);
        if (!::AppendMenuW(icon->menu_, flags, i + 1, widen(s.menu[i].label).c_str()))
            return fail("cannot add the tray menu item `" + s.menu[i].id + "`");
    }

    // A taskbar that is not up yet (a start at log-on) takes the icon when it announces itself.
    icon->add();
    return icon;
}

NotifyIcon::~NotifyIcon() {
    if (window_ != nullptr) {
        // The taskbar knows the icon by its window and id, so it is removed while the window still
        // exists. Clearing the user data next keeps messages sent during DestroyWindow away from
        // this half-destroyed object.
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof(data);
        data.hWnd = window_;
        data.uID = ICON_ID;
        ::Shell_NotifyIconW(NIM_DELETE, &data);
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        ::DestroyWindow(window_);
    }
    if (menu_ != nullptr) ::DestroyMenu(menu_);
    if (owns_icon_) ::DestroyIcon(icon_);
}

// Runs at creation and again at each TaskbarCreated message, so it rebuilds everything from the
// stored spec and icon. A refusal is recorded in added_ and is no error.
void NotifyIcon::add() {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window_;
    data.uID = ICON_ID;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = CALLBACK_MESSAGE;
    data.hIcon = icon_;
    const std::wstring tip = widen(spec_.tooltip);
    // One element less than the array holds: a longer tooltip is cut there, and the zero already
    // in the last place ends the string.
    const std::size_t room = sizeof(data.szTip) / sizeof(data.szTip[0]) - 1;
    std::memcpy(data.szTip, tip.data(), std::min(tip.size(), room) * sizeof(wchar_t));
    // After a re-created taskbar the old entry may still be known: replace it.
    ::Shell_NotifyIconW(NIM_DELETE, &data);
    added_ = ::Shell_NotifyIconW(NIM_ADD, &data) != 0;
}

LRESULT CALLBACK NotifyIcon::procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<NotifyIcon*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) return ::DefWindowProcW(hwnd, message, wparam, lparam);
    return self->handle(message, wparam, lparam);
}

LRESULT NotifyIcon::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == CALLBACK_MESSAGE) {
        // The icon's id comes in wparam and the mouse message in the low word of lparam.
        if (wparam == ICON_ID) on_mouse(static_cast<UINT>(LOWORD(lparam)));
        return 0;
    }
    // The id is 0 if registering the message failed, and 0 is also WM_NULL, which open_menu posts
    // to this window; without the second test that would add the icon again.
    if (message == taskbar_created_ && taskbar_created_ != 0) {
        add();
        return 0;
    }
    return ::DefWindowProcW(window_, message, wparam, lparam);
}

void NotifyIcon::on_mouse(UINT mouse_message) {
    TrayIconEvent event;
    bool opens_menu = false;
    switch (mouse_message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
            // Press and release are both reported as Click and told apart by the state. A left
            // press gives Left and Down; its release gives Left and Up and also opens the menu.
            // The middle button opens nothing.
            event.kind = TrayEventKind::Click;
            event.button = (mouse_message == WM_LBUTTONDOWN || mouse_message == WM_LBUTTONUP)
                               ? MouseButton::Left
                           : (mouse_message == WM_RBUTTONDOWN || mouse_message == WM_RBUTTONUP)
                               ? MouseButton::Right
                               : MouseButton::Middle;
            event.state = (mouse_message == WM_LBUTTONUP || mouse_message == WM_RBUTTONUP ||
                           mouse_message == WM_MBUTTONUP)
                              ? MouseButtonState::Up
                              : MouseButtonState::Down;
            opens_menu = mouse_message == WM_LBUTTONUP || mouse_message == WM_RBUTTONUP;
            break;
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDBLCLK:
            event.kind = TrayEventKind::DoubleClick;
            event.button = mouse_message == WM_LBUTTONDBLCLK   ? MouseButton::Left
                           : mouse_message == WM_RBUTTONDBLCLK ? MouseButton::Right
                                                               : MouseButton::Middle;
            break;
        case WM_MOUSEMOVE:
            // Moves and double clicks leave the event's remaining fields at their defaults.
            event.kind = TrayEventKind::Move;
            break;
        default:
            // Other notifications produce no event and do not open the menu.
            return;
    }
    // The position is read from the cursor now, not taken from the message.
    POINT point{};
    ::GetCursorPos(&point);
    event.x = point.x;
    event.y = point.y;
    // The click first, then the menu.
    if (spec_.on_icon) spec_.on_icon(event);
    if (opens_menu && !spec_.menu.empty()) open_menu();
}

void NotifyIcon::open_menu() {
    POINT point{};
    ::GetCursorPos(&point);
    // Without this the menu does not close when the user clicks elsewhere.
    ::SetForegroundWindow(window_);
    // Follows the system setting for the side on which menus drop.
    const UINT align = ::GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    // Blocks in the menu's own message loop until it closes. TPM_RETURNCMD makes the chosen id the
    // return value, and TPM_NONOTIFY keeps menu messages from being sent to the window.
    const auto chosen = static_cast<UINT>(::TrackPopupMenuEx(
        menu_, align | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, point.x,
        point.y, window_, nullptr));
    ::PostMessageW(window_, WM_NULL, 0, 0);
    // Closing the menu without a choice gives 0. The range test keeps chosen - 1 a valid index.
    if (chosen == 0 || chosen > spec_.menu.size() || !spec_.on_menu) return;
    // Copied: the handler may end the program's use of this object.
    const std::string id = spec_.menu[chosen - 1].id;
    spec_.on_menu(id);
}

}  // namespace kestran::shell::win32
