// What the launcher does with the shell's backend, until the launcher itself builds for Windows:
// window "main", the icon with its two items, "show" and the left click bring the window back,
// "quit" ends the loop with code 0.

#include <windows.h>

#include "shell/backend.h"

using namespace kestran::shell;

int main() {
    auto backend = create_backend({});
    if (!backend) return 3;
    WindowSetup setup;
    setup.url = "kestran://localhost/index.html";
    bool closed = false;
    auto window = (*backend)->create_window(setup, {.destroyed = [&] { closed = true; }});
    if (!window) return 4;
    NativeWindow& main = **window;
    auto bring_back = [&] {
        main.show();
        main.set_focus();
    };
    TraySpec tray;
    tray.menu = {{"show", "Показать KESTRAN", true}, {"quit", "Выход", true}};
    tray.tooltip = "KESTRAN Launcher";
    tray.on_menu = [&](std::string_view id) {
        if (id == "show") bring_back();
        if (id == "quit") (*backend)->loop()->quit();
    };
    tray.on_icon = [&](const TrayIconEvent& event) {
        if (event.kind == TrayEventKind::Click && event.button == MouseButton::Left &&
            event.state == MouseButtonState::Up)
            bring_back();
    };
    auto icon = (*backend)->create_tray(std::move(tray));
    if (!icon) return 5;
    (*backend)->loop()->run();
    icon->reset();
    return 0;
}
