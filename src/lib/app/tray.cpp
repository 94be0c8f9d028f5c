#include "lib/tray.h"

namespace kestran {

namespace {

// The tray is the way back to a minimized window too (the autostart's start, the player's own
// minimize): unlike the game's end, it restores one.
void bring_back_main(shell::Application& app) {
    if (!app.has_window(MAIN_WINDOW_LABEL)) return;
    app.windows().show(MAIN_WINDOW_LABEL);
    app.windows().restore(MAIN_WINDOW_LABEL);
    app.windows().set_focus(MAIN_WINDOW_LABEL);
}

}  // namespace

Result<void> setup_tray(shell::Application& app) {
    shell::TraySpec spec;
    spec.menu.push_back({std::string(TRAY_SHOW_ID), std::string(TRAY_SHOW_LABEL), true});
    spec.menu.push_back({std::string(TRAY_QUIT_ID), std::string(TRAY_QUIT_LABEL), true});
    spec.tooltip = std::string(TRAY_TOOLTIP);
    // The launcher names no image of its own; the program's icon keeps the item visible in
    // panels that show nothing for an item without one.
    if (const auto& icon = app.window_icon()) {
        spec.icon_width = static_cast<int>(icon->width);
        spec.icon_height = static_cast<int>(icon->height);
        spec.icon_rgba = icon->rgba;
    }
    spec.on_menu = [&app](std::string_view id) { on_tray_menu_event(app, id); };
    spec.on_icon = [&app](const shell::TrayIconEvent& event) { on_tray_icon_event(app, event); };
    return app.add_tray(std::move(spec));
}

void on_tray_menu_event(shell::Application& app, std::string_view id) {
    if (id == TRAY_SHOW_ID) {
        bring_back_main(app);
    } else if (id == TRAY_QUIT_ID) {
        app.exit(0);
    }
}

void on_tray_icon_event(shell::Application& app, const shell::TrayIconEvent& event) {
    if (event.kind != shell::TrayEventKind::Click || event.button != shell::MouseButton::Left ||
        event.state != shell::MouseButtonState::Up)
        return;
    bring_back_main(app);
}

}  // namespace kestran
