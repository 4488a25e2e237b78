// The shell plug-in that keeps the window state file: read once at start, applied while each
// window is still hidden, brought up to date at every close request and written when the program
// ends.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/window/window_state_file.h"
#include "app/window/window_state_rules.h"
#include "base/result.h"
#include "shell/app.h"

namespace tovix::app::window {

inline constexpr std::string_view k_window_state_plugin_name = "window-state";

// The shell plug-in.
class WindowStatePlugin final : public shell::Plugin {
public:
    // `flags` are in force for restoring and for the updates at close requests. Windows in
    // `not_tracked` are left alone; those in `not_restored` are tracked but keep their built state.
    explicit WindowStatePlugin(std::uint32_t flags, std::vector<std::string> not_tracked = {},
                               std::vector<std::string> not_restored = {});

    std::string name() const override { return std::string(k_window_state_plugin_name); }
    // Loads the file; every problem leaves the record set empty, silently. Only a regular file of
    // at most k_max_window_state_bytes is read.
    Status<> setup(shell::App& app, const shell::Context& context) override;
    void on_window_created(shell::Window& window) override;
    void on_window_event(shell::WindowEvent& event) override;
    // The event loop has ended: saves with every flag, ignoring the result.
    void on_exit(shell::App& app) override;

    // Brings the entries of existing windows up to date and writes the file; a failure also leaves
    // one line on stderr, since every caller goes on without it. Main thread.
    Status<> save(shell::App& app, std::uint32_t flags);

    // A copy of the record set, for inspection.
    WindowStateRecords records() const;

private:
    Status<> write_records(shell::App& app, std::uint32_t flags);

    std::uint32_t m_flags;
    std::set<std::string, std::less<>> m_not_tracked;
    std::set<std::string, std::less<>> m_not_restored;
    std::string m_identifier;
    mutable std::mutex m_lock;
    WindowStateRecords m_records;
    std::set<std::string, std::less<>> m_tracked;
};

// Has the application's window state plug-in save the state of all windows.
Status<> save_window_state(shell::App& app, std::uint32_t flags);

}  // namespace tovix::app::window
