#include "app/menu/window_menu.h"

#include <string>
#include <utility>

#include "shell/main_thread.h"
#include "util/fatal.h"

namespace tovix::app::menu {

using shell::NativeItem;

shell::Menu build_window_menu() {
    shell::CustomItem close{std::string(k_close_id), "Close Window", "CmdOrCtrl+W", true, false};
    shell::CustomItem goto_url{std::string(k_goto_url_id), "Go to URL...", "CmdOrCtrl+Shift+L", true, false};

    shell::Submenu file{"File", true, {}};
    file.entries = {
        NativeItem::Copy,       NativeItem::Cut,
        NativeItem::Paste,      NativeItem::Undo,
        NativeItem::Redo,       NativeItem::SelectAll,
        NativeItem::Separator,  std::move(goto_url),
        NativeItem::Separator,  NativeItem::EnterFullScreen,
        NativeItem::Minimize,   NativeItem::Hide,
        NativeItem::HideOthers, NativeItem::ShowAll,
        NativeItem::Separator,  std::move(close),
        NativeItem::Quit,
    };
    shell::Menu menu;
    menu.entries.emplace_back(std::move(file));
    return menu;
}

void handle_window_menu_event(shell::MenuEvent event) {
    TOVIX_REQUIRE_MAIN_THREAD();
    if (!event.window) return;
    if (event.id == k_close_id) {
        if (!event.window->minimize()) util::exit_with_failure("can't minimize window");
    } else if (event.id == k_goto_url_id) {
        if (auto status = event.window->run_script(std::string(k_show_url_modal_script)); !status) {
            util::exit_with_failure(status.error());
        }
    }
}

}  // namespace tovix::app::menu
