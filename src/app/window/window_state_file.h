// The window state file: its place, and its format, each window's size, position and state by
// the window's label.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tovix::app::window {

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

}  // namespace tovix::app::window
