// The wrapper configuration: window entries, user agents and the menu and tray switches, and the
// reader that turns the configuration document into them.
//
// Every record reads either as a JSON object keyed by its field names (matched exactly, first by
// length and then byte for byte) or as a JSON array of its field values in declared order. Every
// field is required, keys that are no field are skipped with their values, and a repeated field
// is an error. The first error ends the reading and is returned with its line and column.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/error.h"

namespace tovix::app::config {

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

}  // namespace tovix::app::config
