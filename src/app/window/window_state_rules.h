// What is applied to a window from its saved entry when it is created, and what is recorded
// from the live window at a close request and before a save.
#pragma once

#include <cstdint>

#include "app/window/window_state_file.h"
#include "base/result.h"
#include "shell/window.h"

namespace tovix::app::window {

// What is recorded and applied; a set of these bits.
enum class SavedStateFlags : std::uint32_t {
    Size = 0x01,
    Position = 0x02,
    Maximized = 0x04,
    Visible = 0x08,
    Decorations = 0x10,
    Fullscreen = 0x20,
};
inline constexpr std::uint32_t k_all_state_flags = 0x3F;

inline constexpr bool has_flag(std::uint32_t flags, SavedStateFlags flag) {
    return (flags & static_cast<std::uint32_t>(flag)) != 0;
}

// Applies a window's saved entry (or, without one, records the window as it is), in the order
// decorations, size, position, maximized, fullscreen, visibility. A step that fails ends the
// restore. Afterwards the label has an entry in any case. Main thread.
void restore_window(shell::Window& window, WindowStateRecords& records, std::uint32_t flags);

// Brings the entry up to date from the live window. A failed query ends the update with its
// error; what was stored before stays stored. Main thread.
Status<> update_entry(shell::Window& window, SavedWindowEntry& entry, std::uint32_t flags);

}  // namespace tovix::app::window
