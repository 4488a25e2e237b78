// The main window "dorv": its setup hook, its building, and its close handling.
#pragma once

#include <filesystem>

#include "app/config/dorv_config.h"
#include "base/result.h"
#include "shell/app.h"

namespace tovix::app::window {

inline constexpr std::string_view k_main_window_label = "dorv";
inline constexpr std::string_view k_transparency_script = "window.dorvWindowTitleTransparent = true;";

// What start-up hands the setup hook.
struct SetupState {
    config::DorvConfig config;
    std::filesystem::path data_dir;
};

// The setup hook's work: builds the main window from the first window entry, releases the
// configuration and shows the window. It has no failure to give back: every failure ends the
// process with status 101.
void setup_main_window(SetupState state, shell::App& app);

// Builds the main window, hidden. The error is the text start-up stops with.
Result<shell::WindowPtr> build_main_window(shell::App& app, const config::DorvConfig& config,
                                           std::filesystem::path data_dir);

// A close request closes the window on a later turn of the event loop; the shell's own handling of
// the request is vetoed.
void handle_window_event(shell::WindowEvent& event);

}  // namespace tovix::app::window
