#include "app/window/main_window.h"

#include "app/page_scripts.h"
#include "util/fatal.h"

namespace tovix::app::window {

Result<shell::WindowPtr> build_main_window(shell::App& app, const config::DorvConfig& config,
                                           std::filesystem::path data_dir) {
    if (config.windows.empty()) {
        return unexpected(std::string("At least one window configuration is required"));
    }
    const config::WindowConfig& entry = config.windows.front();
    // Both kinds give the same start address: the shell takes a relative one relative to its own
    // origin and an absolute one unchanged.
    if (entry.url_type != "web" && entry.url_type != "local") {
        return unexpected(std::string("url type can only be web or local"));
    }
    // From here on the entry is used by reference into config, so the configuration has to live
    // until the window is built.
    shell::WindowBuilder builder(app, std::string(k_main_window_label), entry.url);
    builder.title("")
        .user_agent(config.user_agent.windows)
        .fullscreen(entry.fullscreen)
        .resizable(entry.resizable)
        .visible(false)
        .inner_size(entry.width, entry.height)
        .file_drop(false)
        .init_script(std::string(embedded::component_script))
        .init_script(std::string(embedded::event_script))
        .init_script(std::string(embedded::style_script));
    // The flag script is added only for a transparent window, after the three embedded scripts.
    if (entry.transparent) builder.init_script(std::string(k_transparency_script));
    builder.data_directory(std::move(data_dir));
    auto window = builder.build();
    if (!window) return unexpected("Failed to build window: " + window.error());
    return window;
}

void setup_main_window(SetupState state, shell::App& app) {
    auto window = build_main_window(app, state.config, std::move(state.data_dir));
    if (!window) util::exit_with_failure(window.error());
    state.config = {};
    if (auto shown = (*window)->show(); !shown) util::exit_with_failure(shown.error());
}

void handle_window_event(shell::WindowEvent& event) {
    if (event.kind() != shell::WindowEvent::Kind::CloseRequested) return;
    if (auto closed = event.window()->close(); !closed) util::exit_with_failure(closed.error());
    event.prevent_close();
}

}  // namespace tovix::app::window
