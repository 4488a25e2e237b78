// The program's entry: reads the embedded documents, makes the data folder, wires the shell and
// runs it.
#include <cstdlib>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/config/dorv_config.h"
#include "app/invoke/dispatch.h"
#include "app/invoke/partial_downloads.h"
#include "app/invoke/web_download.h"
#include "app/menu/tray.h"
#include "app/menu/window_menu.h"
#include "app/window/main_window.h"
#include "app/window/window_state_plugin.h"
#include "shell/app.h"
#include "shell/config.h"
#include "util/data_dir.h"
#include "util/fatal.h"

namespace tovix::embedded {
extern const std::string_view wrapper_config;
extern const std::string_view shell_config;
extern const std::vector<std::pair<std::string_view, std::string_view>> app_assets;
namespace icon {
extern const std::string_view png;
}
}  // namespace tovix::embedded

namespace tovix {
namespace {

struct Configs {
    app::config::DorvConfig dorv;
    shell::ShellConfig shell;
};

Configs load_configs() {
    auto dorv = app::config::parse_dorv_config(embedded::wrapper_config);
    if (!dorv) util::exit_with_failure("Failed to parse dorv config: " + dorv.error().to_string());
    auto shell_config = shell::read_shell_config(embedded::shell_config);
    if (!shell_config)
        util::exit_with_failure("Failed to parse shell config: " + shell_config.error().to_string());
    return {std::move(dorv).value(), std::move(shell_config).value()};
}

shell::Context make_context(shell::ShellConfig config) {
    shell::Context context;
    context.product_name = config.product_name.value_or("");
    context.config = std::move(config);
    context.identifier = "com.example.tovix";
    const auto* icon = reinterpret_cast<const std::uint8_t*>(embedded::icon::png.data());
    context.window_icon.assign(icon, icon + embedded::icon::png.size());
    context.tray_icon = context.window_icon;
    for (const auto& [path, bytes] : embedded::app_assets)
        context.app_assets.push_back({std::string(path), bytes});
    return context;
}

// The exit status of the program when the application ran to its end.
int start_application() {
    Configs configs = load_configs();
    // Only the switches for Windows count: this program's settings follow them on every system.
    const bool with_menu = configs.dorv.menu.windows;
    const bool with_tray = configs.dorv.system_tray.windows;
    shell::Menu window_menu = app::menu::build_window_menu();

    if (!configs.shell.product_name || configs.shell.product_name->empty()) {
        util::exit_with_failure("The shell configuration names no product (package.productName)");
    }
    auto data_dir = util::prepare_data_dir(*configs.shell.product_name);
    if (!data_dir) util::exit_with_failure(data_dir.error());

    // Downloads cut short leave no hidden files behind: not those of a killed run, which the
    // next start finds, nor those still running at the end, for which every normal end (the
    // return from main once the event loop is done, and the tray's quit) passes through exit().
    app::invoke::remove_stale_partial_downloads();
    std::atexit(app::invoke::remove_running_partial_downloads);

    shell::Builder builder;
    if (with_menu) builder.menu(std::move(window_menu)).on_menu_event(app::menu::handle_window_menu_event);
    shell::Tray tray = app::menu::build_tray(with_menu);
    if (with_tray) builder.tray(std::move(tray)).on_tray_event(app::menu::handle_tray_event);
    builder.plugin(std::make_unique<app::window::WindowStatePlugin>(app::window::k_all_state_flags));
    // The page's own saves, recorded by the commands, and the web view's copies of them, which the
    // download delegate drops, meet here.
    auto recent_saves = std::make_shared<app::invoke::RecentSaves>();
    builder.invoke_handler([recent_saves](shell::InvokeMessage msg, shell::InvokeResolver resolver) {
        app::invoke::dispatch_command(std::move(msg), std::move(resolver), recent_saves);
    });
    builder.setup([state = app::window::SetupState{std::move(configs.dorv), std::move(data_dir).value()}](
                      shell::App& app) mutable -> Status<> {
        app::window::setup_main_window(std::move(state), app);
        return Ok{};
    });
    builder.on_window_event(app::window::handle_window_event);
    builder.download_delegate(std::make_shared<app::invoke::WebViewDownloadDelegate>(recent_saves));

    auto ran = std::move(builder).run(make_context(std::move(configs.shell)));
    if (!ran) util::exit_with_failure("Failed to run the application: " + ran.error());
    return 0;
}

}  // namespace
}  // namespace tovix

int main(int, char**) { return tovix::start_application(); }
