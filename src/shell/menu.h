// Menu and tray models, handed to the shell once at start. A title marks its access key with "&"
// ("&Copy"); "&&" is a literal "&".
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/window.h"

namespace tovix::shell {

// Menus are plain value trees: a Menu's entries are native items, custom items or Submenus that
// nest further entries. A Tray takes a flat list of CustomItem instead, so it has no separators or
// nesting. Events carry ids as strings, not pointers into these models.
struct CustomItem {
    std::string id;
    std::string title;
    std::optional<std::string> accelerator;  // e.g. "CmdOrCtrl+Shift+L"
    bool enabled = true;
    bool selected = false;
};

enum class NativeItem {
    Copy,
    Cut,
    Paste,
    Undo,
    Redo,
    SelectAll,
    Separator,
    EnterFullScreen,
    Minimize,
    Hide,
    HideOthers,
    ShowAll,
    Quit,
};

// Declared ahead because the variant and Submenu refer to each other; std::vector accepts the
// still incomplete element type.
struct Submenu;
using MenuEntry = std::variant<NativeItem, CustomItem, Submenu>;

struct Submenu {
    std::string title;
    bool enabled = true;
    std::vector<MenuEntry> entries;
};

struct Menu {
    std::vector<MenuEntry> entries;
};

struct MenuEvent {
    WindowPtr window;
    std::string id;
};

struct Tray {
    std::string id;
    std::vector<CustomItem> menu;
};

struct TrayEvent {
    enum class Kind { MenuItemClick, LeftClick, RightClick, DoubleClick };
    Kind kind = Kind::MenuItemClick;
    std::string tray_id;
    std::string item_id;  // for MenuItemClick
};

}  // namespace tovix::shell
