#include "app/window/window_state_rules.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <vector>

#include "shell/main_thread.h"

namespace tovix::app::window {
namespace {

// Strictly inside: a point on a monitor's left or top edge is on none.
bool on_some_monitor(shell::PhysicalPosition point, const std::vector<shell::Monitor>& monitors) {
    return std::any_of(monitors.begin(), monitors.end(), [&](const shell::Monitor& m) {
        const long long left = m.position.x, top = m.position.y;
        return left < point.x && point.x < left + m.size.width && top < point.y &&
               point.y < top + m.size.height;
    });
}

double scale_of(const std::optional<shell::Monitor>& monitor) {
    return monitor && monitor->scale_factor > 0 ? monitor->scale_factor : 1.0;
}

// A state the window is in or not, the flag that keeps it and the query that tells it.
struct Switch {
    SavedStateFlags flag;
    bool SavedWindowEntry::*field;
    Result<bool> (shell::Window::*query)();
};

// The order in which a window's switches are read: a query that fails stops there, and what was
// read before it is kept.
constexpr Switch k_recorded_switches[] = {
    {SavedStateFlags::Maximized, &SavedWindowEntry::maximized, &shell::Window::is_maximized},
    {SavedStateFlags::Visible, &SavedWindowEntry::visible, &shell::Window::is_visible},
    {SavedStateFlags::Decorations, &SavedWindowEntry::decorated, &shell::Window::is_decorated},
    {SavedStateFlags::Fullscreen, &SavedWindowEntry::fullscreen, &shell::Window::is_fullscreen},
};
// On an update the maximized state is read before these, for the size and position too.
constexpr Switch k_updated_switches[] = {
    {SavedStateFlags::Fullscreen, &SavedWindowEntry::fullscreen, &shell::Window::is_fullscreen},
    {SavedStateFlags::Decorations, &SavedWindowEntry::decorated, &shell::Window::is_decorated},
    {SavedStateFlags::Visible, &SavedWindowEntry::visible, &shell::Window::is_visible},
};

Status<> read_switches(shell::Window& window, SavedWindowEntry& entry, std::uint32_t flags,
                       std::span<const Switch> switches) {
    for (const Switch& s : switches) {
        if (!has_flag(flags, s.flag)) continue;
        TOVIX_TRY_ASSIGN(entry.*s.field, (window.*s.query)());
    }
    return Ok{};
}

// A size a window can take: both sides above 0 and finite.
bool usable_size(double width, double height) {
    return std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0;
}

Status<> apply_entry(shell::Window& window, const SavedWindowEntry& entry, std::uint32_t flags) {
    if (has_flag(flags, SavedStateFlags::Decorations)) {
        if (auto done = window.set_decorations(entry.decorated); !done) return done;
    }
    // A record without a size (a window that was maximized all along) leaves the size as built.
    if (has_flag(flags, SavedStateFlags::Size) && usable_size(entry.width, entry.height)) {
        if (auto done = window.set_inner_size(entry.width, entry.height); !done) return done;
    }
    if (has_flag(flags, SavedStateFlags::Position)) {
        TOVIX_TRY_ASSIGN(const std::vector<shell::Monitor> monitors, window.available_monitors());
        const shell::PhysicalPosition point{entry.x, entry.y};
        if (on_some_monitor(point, monitors)) {
            if (auto done = window.set_outer_position(point); !done) return done;
        }
    }
    if (has_flag(flags, SavedStateFlags::Maximized) && entry.maximized) {
        if (auto done = window.maximize(); !done) return done;
    }
    if (has_flag(flags, SavedStateFlags::Fullscreen)) {
        if (auto done = window.set_fullscreen(entry.fullscreen); !done) return done;
    }
    if (has_flag(flags, SavedStateFlags::Visible) && entry.visible) {
        if (auto done = window.show(); !done) return done;
        if (auto done = window.set_focus(); !done) return done;
    }
    return Ok{};
}

Result<SavedWindowEntry> record_live_window(shell::Window& window, std::uint32_t flags) {
    SavedWindowEntry entry;
    if (has_flag(flags, SavedStateFlags::Size)) {
        TOVIX_TRY_ASSIGN(const shell::PhysicalSize size, window.inner_size());
        TOVIX_TRY_ASSIGN(const std::optional<shell::Monitor> monitor, window.current_monitor());
        const double scale = scale_of(monitor);
        entry.width = size.width / scale;
        entry.height = size.height / scale;
    }
    if (has_flag(flags, SavedStateFlags::Position)) {
        TOVIX_TRY_ASSIGN(const std::optional<shell::PhysicalPosition> position, window.outer_position());
        if (position) {
            entry.x = position->x;
            entry.y = position->y;
        }
    }
    TOVIX_TRY(read_switches(window, entry, flags, k_recorded_switches));
    return entry;
}

}  // namespace

void restore_window(shell::Window& window, WindowStateRecords& records, std::uint32_t flags) {
    TOVIX_REQUIRE_MAIN_THREAD();
    const std::string& label = window.label();
    auto found = records.find(label);
    if (found != records.end()) {
        if (found->second != SavedWindowEntry{}) (void)apply_entry(window, found->second, flags);
    } else if (auto entry = record_live_window(window, flags)) {
        records.emplace(label, *entry);
        if (has_flag(flags, SavedStateFlags::Visible)) {
            if (window.show()) (void)window.set_focus();
        }
    }
    records.try_emplace(label, SavedWindowEntry{});
}

Status<> update_entry(shell::Window& window, SavedWindowEntry& entry, std::uint32_t flags) {
    TOVIX_REQUIRE_MAIN_THREAD();
    bool maximized = false;
    if (has_flag(flags, SavedStateFlags::Size) || has_flag(flags, SavedStateFlags::Maximized)) {
        TOVIX_TRY_ASSIGN(maximized, window.is_maximized());
    }
    if (has_flag(flags, SavedStateFlags::Maximized)) entry.maximized = maximized;
    TOVIX_TRY(read_switches(window, entry, flags, k_updated_switches));
    const bool wants_size = has_flag(flags, SavedStateFlags::Size);
    const bool wants_position = has_flag(flags, SavedStateFlags::Position);
    if (!wants_size && !wants_position) return Ok{};
    TOVIX_TRY_ASSIGN(const std::optional<shell::Monitor> monitor, window.current_monitor());
    if (wants_size) {
        TOVIX_TRY_ASSIGN(const shell::PhysicalSize size, window.inner_size());
        const double scale = scale_of(monitor);
        const double width = size.width / scale;
        const double height = size.height / scale;
        if (width > 0 && height > 0 && !maximized) {
            entry.width = width;
            entry.height = height;
        }
    }
    if (wants_position) {
        TOVIX_TRY_ASSIGN(const std::optional<shell::PhysicalPosition> position, window.outer_position());
        // Where the display gives no positions there is nothing to keep.
        if (position && monitor && !maximized && on_some_monitor(*position, {*monitor})) {
            entry.x = position->x;
            entry.y = position->y;
        }
    }
    return Ok{};
}

}  // namespace tovix::app::window
