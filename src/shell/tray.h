#pragma once
// The tray icon as the shell offers it: a menu of labelled items and the icon's own events.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestran::shell {

struct TrayMenuItem {
    std::string id;
    std::string label;
    bool enabled = true;
};

enum class TrayEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Up, Down };

struct TrayIconEvent {
    TrayEventKind kind = TrayEventKind::Click;
    MouseButton button = MouseButton::Left;
    MouseButtonState state = MouseButtonState::Up;
    int x = 0;
    int y = 0;
};

struct TraySpec {
    std::vector<TrayMenuItem> menu;
    std::string tooltip;
    std::string icon_name;  // a themed icon name; empty: none
    // RGBA pixels, rows top-down; used when there is no icon name.
    int icon_width = 0;
    int icon_height = 0;
    std::vector<std::uint8_t> icon_rgba;
    std::function<void(std::string_view id)> on_menu;
    std::function<void(const TrayIconEvent& event)> on_icon;
};

}  // namespace kestran::shell
