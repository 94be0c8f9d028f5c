#pragma once
// The tray icon and its two-item menu.

#include <string_view>

#include "common/result.h"
#include "shell/shell.h"

namespace kestran {

inline constexpr std::string_view TRAY_TOOLTIP = "KESTRAN Launcher";
inline constexpr std::string_view TRAY_SHOW_ID = "show";
inline constexpr std::string_view TRAY_SHOW_LABEL = "Показать KESTRAN";
inline constexpr std::string_view TRAY_QUIT_ID = "quit";
inline constexpr std::string_view TRAY_QUIT_LABEL = "Выход";

// The setup step: builds the icon and its menu once window "main" exists.
Result<void> setup_tray(shell::Application& app);
void on_tray_menu_event(shell::Application& app, std::string_view id);
void on_tray_icon_event(shell::Application& app, const shell::TrayIconEvent& event);

}  // namespace kestran
