#include "app/menu/tray.h"

#include <random>
#include <string>
#include <utility>

#include "app/window/main_window.h"
#include "app/window/window_state_plugin.h"
#include "platform/random.h"
#include "shell/main_thread.h"
#include "util/fatal.h"

namespace tovix::app::menu {
namespace {

constexpr std::string_view k_id_characters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string random_tray_id() {
    platform::SystemRandom generator;
    // Both bounds are inclusive, hence the minus one: 62 characters give indices 0 to 61.
    std::uniform_int_distribution<std::size_t> pick(0, k_id_characters.size() - 1);
    std::string id(k_tray_id_length, ' ');
    for (char& c : id) c = k_id_characters[pick(generator)];
    return id;
}

shell::CustomItem item(std::string_view id, std::string title) {
    return shell::CustomItem{std::string(id), std::move(title), std::nullopt, true, false};
}

void exit_on_error(Status<> status) {
    if (!status) util::exit_with_failure(status.error());
}

// The state is saved while the window still exists, so the file holds its live state (visible or
// not, maximized or not). A failed save is no reason to stay.
void quit(shell::App& app) {
    (void)window::save_window_state(app, static_cast<std::uint32_t>(window::k_all_state_flags));
    app.exit(0);
}

}  // namespace

shell::Tray build_tray(bool include_menu_items) {
    shell::Tray tray;
    tray.id = random_tray_id();
    tray.menu.push_back(item(k_hide_app_id, "隐藏AI"));
    tray.menu.push_back(item(k_show_app_id, "打开AI"));
    // The optional pair goes in before the quit item, which stays last: five items with it, three
    // without.
    if (include_menu_items) {
        tray.menu.push_back(item(k_hide_menu_id, "Hide Menu"));
        tray.menu.push_back(item(k_show_menu_id, "Show Menu"));
    }
    tray.menu.push_back(item(k_quit_id, "退出"));
    return tray;
}

void handle_tray_event(shell::App& app, shell::TrayEvent event) {
    TOVIX_REQUIRE_MAIN_THREAD();
    if (event.kind != shell::TrayEvent::Kind::MenuItemClick) return;
    const std::string& id = event.item_id;
    if (id == k_quit_id) {
        quit(app);
        return;
    }
    Status<> (shell::Window::*operation)() = nullptr;
    if (id == k_hide_app_id) {
        operation = &shell::Window::hide;
    } else if (id == k_show_app_id) {
        operation = &shell::Window::show;
    } else if (id == k_hide_menu_id) {
        operation = &shell::Window::hide_menu;
    } else if (id == k_show_menu_id) {
        operation = &shell::Window::show_menu;
    } else {
        return;
    }
    shell::WindowPtr window = app.get_window(window::k_main_window_label);
    if (!window) return;
    exit_on_error(((*window).*operation)());
}

}  // namespace tovix::app::menu
