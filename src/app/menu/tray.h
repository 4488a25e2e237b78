// The tray icon's menu: hide and show the main window, hide and show its menu bar, quit.
#pragma once

#include <string_view>

#include "shell/app.h"
#include "shell/menu.h"

namespace tovix::app::menu {

inline constexpr std::string_view k_hide_app_id = "hide_app";
inline constexpr std::string_view k_show_app_id = "show_app";
inline constexpr std::string_view k_hide_menu_id = "hide_menu";
inline constexpr std::string_view k_show_menu_id = "show_menu";
inline constexpr std::string_view k_quit_id = "quit";
inline constexpr std::size_t k_tray_id_length = 16;

// The tray, with a new random identifier of 16 letters and digits. The menu-bar items are there
// only with include_menu_items.
shell::Tray build_tray(bool include_menu_items);

// A tray event, on the main thread. Menu item clicks act on the window "dorv", looked up at each
// click (nothing when there is none); other events are ignored. "quit" saves the window state of
// every window and ends the program with status 0. A failure of the shell to hide or show ends
// the program with status 101.
void handle_tray_event(shell::App& app, shell::TrayEvent event);

}  // namespace tovix::app::menu
