// The wrapper configuration: window entries, user agents and the menu and tray switches, and the
// reader that turns the configuration document into them.
//
// Every record reads either as a JSON object keyed by its field names (matched exactly, first by
// length and then byte for byte) or as a JSON array of its field values in declared order. Every
// field is required, keys that are no field are skipped with their values, and a repeated field
// is an error. The first error ends the reading and is returned with its line and column.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/error.h"
#include "json/reader.h"

namespace tovix::config {

// One value per operating system; this program uses `windows`. (The member `linux` needs a
// standard language mode: the GNU modes predefine `linux` as a macro.)
template <class T>
struct PlatformSpecific {
    T macos{};
    T linux{};
    T windows{};
};

// One window entry. `url_type` is any text here; the main window accepts "web" and "local".
struct WindowConfig {
    std::string url;
    bool transparent = false;
    bool fullscreen = false;
    double width = 0.0;   // inner width, logical pixels
    double height = 0.0;  // inner height, logical pixels
    bool resizable = false;
    std::string url_type;
};

struct DorvConfig {
    std::vector<WindowConfig> windows;  // may be empty; the main window uses the first entry
    PlatformSpecific<std::string> user_agent;
    PlatformSpecific<bool> menu;
    PlatformSpecific<bool> system_tray;
};

// Reads the whole document: one DorvConfig, then only space, tab, line feed and carriage return.
Result<DorvConfig, json::Error> parse_dorv_config(std::string_view text);

// ---- The record readers -------------------------------------------------------------------
// Each stands before a value and, on success, leaves the reader just behind it.

Result<DorvConfig, json::Error> read_dorv_config(json::Reader& reader);
Result<WindowConfig, json::Error> read_window_config(json::Reader& reader);
Result<PlatformSpecific<std::string>, json::Error> read_platform_specific_text(json::Reader& reader);
Result<PlatformSpecific<bool>, json::Error> read_platform_specific_flag(json::Reader& reader);
Result<std::vector<WindowConfig>, json::Error> read_window_config_list(json::Reader& reader);

// The state of an array being read element by element.
struct ArrayState {
    json::Reader& reader;
    bool first = true;
};

// The state of an object being read key by key.
struct ObjectState {
    json::Reader& reader;
    bool first = true;
};

// Element steps: the next element, or nullopt at the end of the array (the ']' is left unread).
Result<std::optional<WindowConfig>, json::Error> read_window_config_element(ArrayState& state);
Result<std::optional<PlatformSpecific<bool>>, json::Error> read_platform_specific_flag_element(
    ArrayState& state);
// All further entries up to the end of the array (the ']' is left unread).
Result<std::vector<WindowConfig>, json::Error> read_window_config_items(ArrayState& state);

// ---- Key steps ----------------------------------------------------------------------------

// The fields of WindowConfig in declared order, and Other for a key that is none of them.
enum class WindowConfigField : std::uint8_t {
    Url,
    Transparent,
    Fullscreen,
    Width,
    Height,
    Resizable,
    UrlType,
    Other,
};
WindowConfigField match_window_config_key(std::string_view key);

enum class PlatformKey : std::uint8_t { Macos, Linux, Windows, Other, End };
// Reads up to and including the next key of a PlatformSpecific object; End at the closing '}',
// which is left unread.
Result<PlatformKey, json::Error> read_platform_specific_key(ObjectState& state);

// ---- Expectation writers ------------------------------------------------------------------
// What a type error about each record says was expected.

void describe_dorv_config(std::string& out);
void describe_window_config(std::string& out);
void describe_platform_specific(std::string& out);

}  // namespace tovix::config
