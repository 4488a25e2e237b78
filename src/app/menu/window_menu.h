// The main window's menu bar: one "File" submenu of native editing and window items and two items
// of the program's own.
#pragma once

#include <string_view>

#include "shell/menu.h"

namespace tovix::app::menu {

inline constexpr std::string_view k_close_id = "close";
inline constexpr std::string_view k_goto_url_id = "goto_url";
inline constexpr std::string_view k_show_url_modal_script = "showUrlModal();";

// The window menu, not yet attached to anything.
shell::Menu build_window_menu();

// An activation of a custom item, by click or shortcut, on the main thread: "close" minimizes the
// window (no close request arises), "goto_url" opens the page's address dialog, any other id does
// nothing. A failure of the shell ends the program with status 101.
void handle_window_menu_event(shell::MenuEvent event);

}  // namespace tovix::app::menu
