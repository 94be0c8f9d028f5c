/*
 * Creates and runs a native top-level window, with or without the system's frame, and answers
 * questions about monitors, text encoding and DPI. Window::create() makes the window, then ties
 * the object to it through GWLP_USERDATA; from then on procedure() passes each message to
 * handle(). Specified sizes are logical and are scaled by the DPI, while the measuring methods
 * return physical pixels. `hwnd_` is cleared when the window is destroyed from either side, by the
 * system or by the destructor, so neither destroys it twice.
 */
#include "shell/win32/window.h"

#include <dwmapi.h>
#include <shellscalingapi.h>
#include <windowsx.h>

#include <cmath>

namespace kestran::shell::win32 {

namespace {

constexpr wchar_t kClassName[] = L"KestranWindow";
// Logical pixels of the edge that resizes a frameless window.
constexpr int kResizeBorder = 6;

// Falls back to 96, the DPI of 100% scaling, when there is no monitor or the query fails, so
// callers can divide and scale without a check.
UINT dpi_of(HMONITOR monitor) {
    UINT x = 96, y = 96;
    if (monitor == nullptr || FAILED(::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)) ||
        x == 0)
        return 96;
    return x;
}

// Rounds to the nearest pixel: 800 logical pixels at 144 DPI are 1200, and 6 at 120 DPI are 7.5,
// which becomes 8.
int scaled(double logical, UINT dpi) {
    return static_cast<int>(std::lround(logical * dpi / 96.0));
}

// Positions are in virtual-screen coordinates and can be negative: a 1920-pixel monitor left of
// the primary one has left -1920 and right 0, hence width 1920. A null or vanished monitor gives
// nullopt.
std::optional<Monitor> describe(HMONITOR handle) {
    MONITORINFOEXW info{};
    // GetMonitorInfoW tells from this size that the extended structure with the device name was
    // passed; without it the call fails.
    info.cbSize = sizeof(info);
    if (handle == nullptr || !::GetMonitorInfoW(handle, &info)) return std::nullopt;
    Monitor monitor;
    monitor.name = narrow(info.szDevice);
    monitor.position = {info.rcMonitor.left, info.rcMonitor.top};
    monitor.size = {info.rcMonitor.right - info.rcMonitor.left,
                    info.rcMonitor.bottom - info.rcMonitor.top};
    monitor.work_position = {info.rcWork.left, info.rcWork.top};
    monitor.work_size = {info.rcWork.right - info.rcWork.left,
                         info.rcWork.bottom - info.rcWork.top};
    monitor.scale_factor = monitor_scale(handle);
    return monitor;
}

// `data` carries the vector of all_monitors(). A monitor that cannot be described is left out, and
// TRUE keeps the enumeration going past it.
BOOL CALLBACK collect_monitor(HMONITOR handle, HDC, LPRECT, LPARAM data) {
    if (auto monitor = describe(handle))
        reinterpret_cast<std::vector<Monitor>*>(data)->push_back(std::move(*monitor));
    return TRUE;
}

// Press and release go in one SendInput call, so no other input can come between them and Alt is
// not left down.
void tap_alt_key() {
    INPUT inputs[2]{};
    inputs[0].type = INPUT_KEYBOARD;
    inputs[0].ki.wVk = VK_MENU;
    inputs[1].type = INPUT_KEYBOARD;
    inputs[1].ki.wVk = VK_MENU;
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    ::SendInput(2, inputs, sizeof(INPUT));
}

// Runs once per process, on the first call; later calls return the remembered result, a failure
// included. A class that already exists counts as success.
bool register_class() {
    static const bool registered = [] {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof(window_class);
        window_class.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
        window_class.lpfnWndProc = DefWindowProcW;  // replaced per window at creation
        window_class.hInstance = ::GetModuleHandleW(nullptr);
        window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        // Windows expects a system colour as its index plus one here, so that no colour is
        // mistaken for a null brush.
        window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        window_class.hIcon =
            load_program_icon(::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON));
        window_class.hIconSm =
            load_program_icon(::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON));
        window_class.lpszClassName = kClassName;
        return ::RegisterClassExW(&window_class) != 0 ||
               ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

}  // namespace

// Measures first, then converts. The length is passed explicitly, so no terminator is counted and
// embedded nulls survive. Empty text returns early because the API treats a length of zero as an
// error. The two bytes of "é" become one UTF-16 unit.
std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int length =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                          length);
    return out;
}

// The reverse of widen(), with the same two passes; the result can be longer in units than the
// input, as "é" grows from one to two.
std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                             nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                          length, nullptr, nullptr);
    return out;
}

// LR_SHARED leaves the icon with the system, so callers must not destroy it. The same goes for the
// stock icon used when the program has none.
HICON load_program_icon(int width, int height) {
    auto* icon = static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr),
                                                 MAKEINTRESOURCEW(PROGRAM_ICON_ID), IMAGE_ICON,
                                                 width, height, LR_DEFAULTCOLOR | LR_SHARED));
    if (icon == nullptr) icon = ::LoadIconW(nullptr, IDI_APPLICATION);
    return icon;
}

double monitor_scale(HMONITOR monitor) {
    return dpi_of(monitor) / 96.0;
}

std::vector<Monitor> all_monitors() {
    std::vector<Monitor> monitors;
    ::EnumDisplayMonitors(nullptr, nullptr, collect_monitor, reinterpret_cast<LPARAM>(&monitors));
    return monitors;
}

// The origin of the virtual screen lies on the primary monitor.
std::optional<Monitor> primary_monitor() {
    return describe(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

// A point outside every monitor gives a null handle, which describe() turns into nullopt, rather
// than the nearest monitor.
std::optional<Monitor> monitor_at(Position point) {
    return describe(::MonitorFromPoint(POINT{point.x, point.y}, MONITOR_DEFAULTTONULL));
}

Position cursor_position() {
    POINT point{};
    ::GetCursorPos(&point);
    return {point.x, point.y};
}

Window::Window(const WindowSpec& spec, Events events, ForegroundSwitch foreground)
    : spec_(spec), events_(std::move(events)), foreground_(std::move(foreground)) {
    // The real key press is only the default, so a caller can pass a replacement and have no input
    // sent.
    if (!foreground_.tap_alt) foreground_.tap_alt = tap_alt_key;
}

Result<std::unique_ptr<Window>> Window::create(const WindowSpec& spec, Events events,
                                               ForegroundSwitch foreground) {
    if (!register_class()) return fail("cannot register the window class");
    std::unique_ptr<Window> window(new Window(spec, std::move(events), std::move(foreground)));

    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    if (spec.resizable) style |= WS_THICKFRAME;
    if (spec.minimizable) style |= WS_MINIMIZEBOX;
    if (spec.maximizable) style |= WS_MAXIMIZEBOX;
    DWORD ex_style = 0;
    if (spec.skip_taskbar) ex_style |= WS_EX_TOOLWINDOW;
    if (spec.always_on_top) ex_style |= WS_EX_TOPMOST;

    // The monitor the window will open on decides the scale: the one under the record's
    // position, else the primary one. The system's own placement is corrected after creation.
    const bool placed = spec.x.has_value() && spec.y.has_value();
    HMONITOR monitor = ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    if (placed) {
        monitor = ::MonitorFromPoint(POINT{static_cast<LONG>(*spec.x), static_cast<LONG>(*spec.y)},
                                     MONITOR_DEFAULTTOPRIMARY);
    }
    const UINT dpi = dpi_of(monitor);
    // The specified size is that of the client area. With decorations the rectangle grows outwards
    // by the frame, so its left and top become negative and the window's size has to be taken as a
    // difference.
    RECT frame{0, 0, scaled(spec.width, dpi), scaled(spec.height, dpi)};
    if (spec.decorations) ::AdjustWindowRectExForDpi(&frame, style, FALSE, ex_style, dpi);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;

    // Starts with the system's choice, which a full position replaces and centring replaces in
    // turn. With only one of x and y given, the system still places the window.
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
    if (placed) {
        x = scaled(*spec.x, dpi);
        y = scaled(*spec.y, dpi);
    }
    if (spec.center) {
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        ::GetMonitorInfoW(monitor, &info);
        // Centred in the work area, so the taskbar is left out: in an area of 1920 by 1040 at 0,0
        // a window of 800 by 600 goes to 560,220.
        x = info.rcWork.left + (info.rcWork.right - info.rcWork.left - width) / 2;
        y = info.rcWork.top + (info.rcWork.bottom - info.rcWork.top - height) / 2;
    }

    HWND hwnd =
        ::CreateWindowExW(ex_style, kClassName, widen(spec.title).c_str(), style, x, y, width,
                          height, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (hwnd == nullptr)
        return fail("cannot create the window (error " + std::to_string(::GetLastError()) + ")");
    // The handle and the object pointer are stored before the procedure is swapped, so the first
    // message that reaches handle() finds both. Messages sent during CreateWindowExW went to
    // DefWindowProcW, which is why a frameless window needs SWP_FRAMECHANGED below to have its
    // client area worked out again.
    window->hwnd_ = hwnd;
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window.get()));
    ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Window::procedure));
    // Frameless: the client area takes the whole window (WM_NCCALCSIZE), and a one-pixel frame
    // extended into it keeps the system's shadow.
    if (!spec.decorations) {
        if (spec.shadow) {
            const MARGINS margins{1, 1, 1, 1};
            ::DwmExtendFrameIntoClientArea(hwnd, &margins);
        }
        ::SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                       SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Placed by the system on a monitor of another scale: size it for that one.
    const UINT actual = ::GetDpiForWindow(hwnd);
    // For example, a window sized for 96 DPI that lands on a monitor of 144 DPI is resized from
    // 800 to 1200 pixels wide.
    if (actual != 0 && actual != dpi) {
        RECT resized{0, 0, scaled(spec.width, actual), scaled(spec.height, actual)};
        if (spec.decorations) ::AdjustWindowRectExForDpi(&resized, style, FALSE, ex_style, actual);
        ::SetWindowPos(hwnd, nullptr, 0, 0, resized.right - resized.left,
                       resized.bottom - resized.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // Created hidden and without a size; layout_text() places it, and set_text() shows it once
    // there is something to show.
    window->text_ = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_CENTER, 0, 0, 0, 0, hwnd,
                                      nullptr, ::GetModuleHandleW(nullptr), nullptr);
    window->layout_text();

    if (spec.visible) {
        // Later choices win: minimized overrides maximized, and both override the focus setting.
        int show = spec.focus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE;
        if (spec.maximized) show = SW_SHOWMAXIMIZED;
        // At log-on: on the taskbar, neither in front nor taking the focus.
        if (spec.minimized) show = SW_SHOWMINNOACTIVE;
        ::ShowWindow(hwnd, show);
        ::UpdateWindow(hwnd);
    }
    return window;
}

// The object pointer is removed before the window is destroyed, so the messages of the destruction
// bypass handle() and events_.destroyed is not called for a window that its owner deletes.
Window::~Window() {
    if (hwnd_ != nullptr) {
        HWND hwnd = hwnd_;
        hwnd_ = nullptr;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        ::DestroyWindow(hwnd);
    }
    if (font_ != nullptr) ::DeleteObject(font_);
}

LRESULT CALLBACK Window::procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<Window*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Messages can still arrive after WM_DESTROY or the destructor has cleared the pointer; they
    // get the default treatment.
    if (self == nullptr) return ::DefWindowProcW(hwnd, message, wparam, lparam);
    return self->handle(message, wparam, lparam);
}

LRESULT Window::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_NCCALCSIZE:
            // Returning 0 without changing the rectangle makes the whole window client area, which
            // is what removes the frame.
            if (wparam && !spec_.decorations) {
                // A maximized window reaches past the monitor by its frame: keep the content on
                // the screen.
                if (::IsZoomed(hwnd_)) {
                    auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
                    const UINT dpi = ::GetDpiForWindow(hwnd_);
                    const int frame = ::GetSystemMetricsForDpi(SM_CXFRAME, dpi) +
                                      ::GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
                    RECT& rect = params->rgrc[0];
                    rect.left += frame;
                    rect.top += frame;
                    rect.right -= frame;
                    rect.bottom -= frame;
                }
                return 0;
            }
            break;
        case WM_NCHITTEST:
            if (!spec_.decorations) return hit_test(lparam);
            break;
        case WM_GETMINMAXINFO: {
            auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
            // GetDpiForWindow gives 0 for an invalid window; 96 then keeps the scaling from
            // turning every size into zero.
            const UINT dpi = ::GetDpiForWindow(hwnd_) ? ::GetDpiForWindow(hwnd_) : 96;
            RECT min{0, 0, scaled(spec_.min_width, dpi), scaled(spec_.min_height, dpi)};
            if (spec_.decorations)
                ::AdjustWindowRectExForDpi(&min, ::GetWindowLongW(hwnd_, GWL_STYLE), FALSE,
                                           ::GetWindowLongW(hwnd_, GWL_EXSTYLE), dpi);
            // The minimum describes the client area and so has the frame added above. A minimum of
            // zero leaves the system's own limit in force.
            if (spec_.min_width > 0) info->ptMinTrackSize.x = min.right - min.left;
            if (spec_.min_height > 0) info->ptMinTrackSize.y = min.bottom - min.top;
            if (spec_.max_width) info->ptMaxTrackSize.x = scaled(*spec_.max_width, dpi);
            if (spec_.max_height) info->ptMaxTrackSize.y = scaled(*spec_.max_height, dpi);
            return 0;
        }
        // Windows suggests a rectangle that suits the new DPI. The layout is redone even if the
        // pixel size stays the same, because font and spacing depend on the DPI.
        case WM_DPICHANGED: {
            const RECT* suggested = reinterpret_cast<RECT*>(lparam);
            ::SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top,
                           suggested->right - suggested->left, suggested->bottom - suggested->top,
                           SWP_NOZORDER | SWP_NOACTIVATE);
            layout_text();
            if (events_.resized) events_.resized();
            return 0;
        }
        case WM_SIZE:
            layout_text();
            if (events_.resized) events_.resized();
            break;
        case WM_COMMAND:
            if (button_ != nullptr && reinterpret_cast<HWND>(lparam) == button_ &&
                HIWORD(wparam) == BN_CLICKED && pressed_) {
                // Copied before the call, since the action may itself call set_action() and so
                // replace the function that is running.
                auto pressed = pressed_;
                pressed();
                return 0;
            }
            break;
        case WM_DESTROY: {
            HWND hwnd = hwnd_;
            // The members are cleared and the object detached before the owner is told, so nothing
            // can reach the dead window through them. Child windows go with their parent, hence
            // the null handles.
            hwnd_ = nullptr;
            text_ = nullptr;
            button_ = nullptr;
            ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            // May destroy this object: nothing of it is touched after the call.
            if (auto destroyed = events_.destroyed) destroyed();
            return 0;
        }
        default:
            break;
    }
    return ::DefWindowProcW(hwnd_, message, wparam, lparam);
}

// Stands in for the missing frame: points near an edge are reported as resize borders, the rest as
// client area. A maximized or fixed-size window has no such borders.
LRESULT Window::hit_test(LPARAM lparam) const {
    if (!spec_.resizable || ::IsZoomed(hwnd_)) return HTCLIENT;
    // The macros keep the sign, which matters on monitors left of or above the primary one, where
    // coordinates are negative.
    POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    RECT rect;
    ::GetWindowRect(hwnd_, &rect);
    const int border =
        scaled(kResizeBorder, ::GetDpiForWindow(hwnd_) ? ::GetDpiForWindow(hwnd_) : 96);
    const bool left = point.x < rect.left + border;
    const bool right = point.x >= rect.right - border;
    const bool top = point.y < rect.top + border;
    const bool bottom = point.y >= rect.bottom - border;
    // Corners come first because a corner point also satisfies the test of both its edges.
    if (top && left) return HTTOPLEFT;
    if (top && right) return HTTOPRIGHT;
    if (bottom && left) return HTBOTTOMLEFT;
    if (bottom && right) return HTBOTTOMRIGHT;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
    if (top) return HTTOP;
    if (bottom) return HTBOTTOM;
    return HTCLIENT;
}

// Centres the line of text and puts the button below it, with a font for the current DPI. It
// returns early while there is no text control, as WM_SIZE can arrive before create() has made it.
void Window::layout_text() {
    if (text_ == nullptr || hwnd_ == nullptr) return;
    RECT client;
    ::GetClientRect(hwnd_, &client);
    const UINT dpi = ::GetDpiForWindow(hwnd_) ? ::GetDpiForWindow(hwnd_) : 96;
    if (font_ != nullptr) ::DeleteObject(font_);
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    ::SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, dpi);
    font_ = ::CreateFontIndirectW(&metrics.lfMessageFont);
    ::SendMessageW(text_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    const int line = scaled(24, dpi);
    // At 96 DPI, a client height of 600 puts the text at 288 and the button at 288 + 24 + 12 =
    // 324.
    const int top = (client.bottom - client.top - line) / 2;
    ::MoveWindow(text_, 0, top, client.right - client.left, line, TRUE);
    if (button_ != nullptr) {
        ::SendMessageW(button_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        const int width = scaled(200, dpi);
        const int height = scaled(30, dpi);
        ::MoveWindow(button_, (client.right - client.left - width) / 2,
                     top + line + scaled(12, dpi), width, height, TRUE);
    }
}

void Window::minimize() {
    ::ShowWindow(hwnd_, SW_MINIMIZE);
}

void Window::toggle_maximize() {
    ::ShowWindow(hwnd_, ::IsZoomed(hwnd_) ? SW_RESTORE : SW_MAXIMIZE);
}

// Posted, so it returns before the window closes. handle() has no case for WM_CLOSE, so the
// default procedure destroys the window and WM_DESTROY follows.
void Window::close() {
    ::PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

// Starts the system's move loop by acting as if the title bar had been pressed, which works for
// frameless windows too. Returns false if the button is no longer held.
bool Window::start_dragging() {
    // GetAsyncKeyState reports physical buttons, so with swapped buttons the main one is the
    // right.
    const int button = ::GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
    if ((::GetAsyncKeyState(button) & 0x8000) == 0) return false;
    POINT point{};
    ::GetCursorPos(&point);
    ::ReleaseCapture();
    // Posted, so the page's call is answered before the move loop takes over.
    ::PostMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
    return true;
}

void Window::hide() {
    ::ShowWindow(hwnd_, SW_HIDE);
}

void Window::show() {
    // SW_SHOW keeps the window's size state, so a minimized window stays minimized.
    if (!::IsWindowVisible(hwnd_)) ::ShowWindow(hwnd_, SW_SHOW);
}

void Window::restore() {
    // Limited to minimized windows, since SW_RESTORE would also shrink a maximized one.
    if (::IsIconic(hwnd_)) ::ShowWindow(hwnd_, SW_RESTORE);
}

// False means that nothing was tried: the window is hidden, minimized or already in front. True
// means that the focus was asked for, even if the second attempt was refused.
bool Window::set_focus() {
    if (!::IsWindowVisible(hwnd_) || ::IsIconic(hwnd_) || foreground_.foreground() == hwnd_)
        return false;
    if (!foreground_.bring(hwnd_)) {
        // Windows refuses the change to a program that did not get the last input; a synthetic
        // Alt press counts as that input.
        foreground_.tap_alt();
        foreground_.bring(hwnd_);
    }
    ::SetFocus(hwnd_);
    return true;
}

void Window::set_text(const std::string& text) {
    if (text_ == nullptr) return;
    ::SetWindowTextW(text_, widen(text).c_str());
    ::ShowWindow(text_, text.empty() ? SW_HIDE : SW_SHOW);
}

// Replaces the label and action of one button that is made on first use. Its layout has to follow
// creation, as it starts without a size.
void Window::set_action(const std::string& label, std::function<void()> pressed) {
    if (hwnd_ == nullptr) return;
    pressed_ = std::move(pressed);
    if (button_ == nullptr)
        button_ = ::CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON, 0, 0,
                                    0, 0, hwnd_, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ::SetWindowTextW(button_, widen(label).c_str());
    layout_text();
    ::ShowWindow(button_, SW_SHOW);
}

std::string Window::text() const {
    if (text_ == nullptr) return {};
    // The reported length leaves out the terminator, so one more character is reserved; the buffer
    // is then cut to what was copied.
    std::wstring buffer(static_cast<std::size_t>(::GetWindowTextLengthW(text_)) + 1, L'\0');
    buffer.resize(static_cast<std::size_t>(
        ::GetWindowTextW(text_, buffer.data(), static_cast<int>(buffer.size()))));
    return narrow(buffer);
}

std::string Window::title() const {
    std::wstring buffer(static_cast<std::size_t>(::GetWindowTextLengthW(hwnd_)) + 1, L'\0');
    buffer.resize(static_cast<std::size_t>(
        ::GetWindowTextW(hwnd_, buffer.data(), static_cast<int>(buffer.size()))));
    return narrow(buffer);
}

// A window that no longer exists reports a DPI of 0, which is answered with a scale of 1.
double Window::scale_factor() const {
    const UINT dpi = ::GetDpiForWindow(hwnd_);
    return dpi == 0 ? 1.0 : dpi / 96.0;
}

Size Window::inner_size() const {
    RECT rect{};
    ::GetClientRect(hwnd_, &rect);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

Size Window::outer_size() const {
    RECT rect{};
    ::GetWindowRect(hwnd_, &rect);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

Position Window::inner_position() const {
    // The client area's top left corner is 0,0 in its own coordinates; converted, it gives the
    // position on the screen.
    POINT origin{0, 0};
    ::ClientToScreen(hwnd_, &origin);
    return {origin.x, origin.y};
}

Position Window::outer_position() const {
    RECT rect{};
    ::GetWindowRect(hwnd_, &rect);
    return {rect.left, rect.top};
}

// Mostly read from the live window, so changes made by the user or the system show. `decorated`
// and `closable` come from the specification, as the window's styles keep the caption even when
// frameless.
WindowState Window::state() const {
    WindowState state;
    const LONG style = ::GetWindowLongW(hwnd_, GWL_STYLE);
    const LONG ex_style = ::GetWindowLongW(hwnd_, GWL_EXSTYLE);
    state.focused = ::GetForegroundWindow() == hwnd_;
    state.visible = ::IsWindowVisible(hwnd_) != 0;
    state.minimized = ::IsIconic(hwnd_) != 0;
    state.maximized = ::IsZoomed(hwnd_) != 0;
    state.always_on_top = (ex_style & WS_EX_TOPMOST) != 0;
    state.decorated = spec_.decorations;
    state.resizable = (style & WS_THICKFRAME) != 0;
    state.closable = spec_.closable;
    state.enabled = ::IsWindowEnabled(hwnd_) != 0;
    return state;
}

std::optional<Monitor> Window::current_monitor() const {
    // A window that lies off every monitor is assigned to the nearest one.
    return describe(::MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST));
}

}  // namespace kestran::shell::win32
