#include "app/window/window_state_plugin.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/whole_file.h"
#include "shell/main_thread.h"

namespace tovix::app::window {

WindowStatePlugin::WindowStatePlugin(std::uint32_t flags, std::vector<std::string> not_tracked,
                                     std::vector<std::string> not_restored)
    : m_flags(flags),
      m_not_tracked(not_tracked.begin(), not_tracked.end()),
      m_not_restored(not_restored.begin(), not_restored.end()) {}

Status<> WindowStatePlugin::setup(shell::App&, const shell::Context& context) {
    m_identifier = context.identifier;
    auto path = window_state_path(m_identifier);
    if (!path) return Ok{};
    auto bytes = platform::read_whole_file(*path, k_max_window_state_bytes);
    if (!bytes) return Ok{};
    auto records = decode_window_state(*bytes);
    std::lock_guard lock(m_lock);
    m_records = records ? std::move(*records) : WindowStateRecords{};
    return Ok{};
}

void WindowStatePlugin::on_window_created(shell::Window& window) {
    if (m_not_tracked.contains(window.label())) return;
    std::lock_guard lock(m_lock);
    if (m_not_restored.contains(window.label())) {
        m_records.try_emplace(window.label(), SavedWindowEntry{});
    } else {
        restore_window(window, m_records, m_flags);
    }
    m_tracked.insert(window.label());
}

void WindowStatePlugin::on_window_event(shell::WindowEvent& event) {
    if (event.kind() != shell::WindowEvent::Kind::CloseRequested) return;
    shell::Window& window = *event.window();
    std::lock_guard lock(m_lock);
    if (!m_tracked.contains(window.label())) return;
    (void)update_entry(window, m_records[window.label()], m_flags);
}

void WindowStatePlugin::on_exit(shell::App& app) { (void)save(app, k_all_state_flags); }

Status<> WindowStatePlugin::save(shell::App& app, std::uint32_t flags) {
    TOVIX_REQUIRE_MAIN_THREAD();
    auto saved = write_records(app, flags);
    if (!saved) std::fprintf(stderr, "tovix: the window state was not saved: %s\n", saved.error().c_str());
    return saved;
}

Status<> WindowStatePlugin::write_records(shell::App& app, std::uint32_t flags) {
    auto path = window_state_path(m_identifier);
    if (!path) return Ok{};
    std::lock_guard lock(m_lock);
    for (auto& [label, entry] : m_records) {
        if (m_not_tracked.contains(label)) continue;
        if (auto window = app.get_window(label)) {
            if (auto updated = update_entry(*window, entry, flags); !updated) return updated;
        }
    }
    std::error_code ec;
    std::filesystem::create_directories(path->parent_path(), ec);
    if (ec) return unexpected("cannot create " + path->parent_path().string() + ": " + ec.message());
    const std::vector<std::uint8_t> bytes = encode_window_state(m_records);
    if (auto written = platform::replace_file(*path, bytes); !written) {
        return unexpected("cannot write " + path->string() + ": " + written.error().message);
    }
    return Ok{};
}

WindowStateRecords WindowStatePlugin::records() const {
    std::lock_guard lock(m_lock);
    return m_records;
}

Status<> save_window_state(shell::App& app, std::uint32_t flags) {
    auto* plugin = dynamic_cast<WindowStatePlugin*>(app.find_plugin(k_window_state_plugin_name));
    if (!plugin) return unexpected(std::string("the application keeps no window state"));
    return plugin->save(app, flags);
}

}  // namespace tovix::app::window
