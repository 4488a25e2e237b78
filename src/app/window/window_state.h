// The window state file and the shell plug-in that keeps it: each window's size, position and
// state, read once at start, applied while the window is still hidden, brought up to date at
// every close request and written when the program ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "shell/app.h"

namespace tovix::window {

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

// One window's record: the client area in logical pixels, the outer window's top-left corner in
// physical pixels, and four states. The defaults are the default entry.
struct SavedWindowEntry {
    double width = 0;
    double height = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;

    bool operator==(const SavedWindowEntry&) const = default;
};

// The records by window label.
using WindowStateRecords = std::unordered_map<std::string, SavedWindowEntry>;

inline constexpr std::string_view k_window_state_file_name = ".window-state";

// The record set reserves room for at most this many entries from a file's count.
inline constexpr std::size_t k_max_reserved_window_entries = 18724;
// The longest label a window is given room for in the file; the format itself bounds none.
inline constexpr std::size_t k_max_window_label_bytes = 255;
// The largest file that is read: the count and as many entries as the record set reserves room
// for, each with the longest label. Anything longer is taken for a broken file.
inline constexpr std::size_t k_max_window_state_bytes =
    8 + k_max_reserved_window_entries * (36 + k_max_window_label_bytes);
inline constexpr std::string_view k_window_state_plugin_name = "window-state";

// The file's bytes: a little-endian u64 count, then per entry the u64 label length, the label,
// two doubles, two i32 and four flag bytes.
std::vector<std::uint8_t> encode_window_state(const WindowStateRecords& records);

// The records a file holds, or none when it is not whole (a field cut short, a label longer than
// the rest of the file or not UTF-8, a flag byte other than 0 or 1). A later entry of a label
// replaces an earlier one; bytes after the last entry are ignored.
std::optional<WindowStateRecords> decode_window_state(std::span<const std::uint8_t> bytes);

// Where the file lies: <config home>/<application identifier>/.window-state; none when the system
// has no configuration folder.
std::optional<std::filesystem::path> window_state_path(std::string_view identifier);

// Applies a window's saved entry (or, without one, records the window as it is), in the order
// decorations, size, position, maximized, fullscreen, visibility. A step that fails ends the
// restore. Afterwards the label has an entry in any case. Main thread.
void restore_window(shell::Window& window, WindowStateRecords& records, std::uint32_t flags);

// Brings the entry up to date from the live window. A failed query ends the update with its
// error; what was stored before stays stored. Main thread.
Status<> update_entry(shell::Window& window, SavedWindowEntry& entry, std::uint32_t flags);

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

}  // namespace tovix::window
