// The shell's own configuration: the record read from the shell configuration document.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/error.h"

namespace tovix::shell {

// The key of the shell's own section in the shell configuration document.
inline constexpr std::string_view k_section_key = "dorvshell";

// One entry of the remote-access list: which remote pages may use the command channel.
struct RemoteAccess {
    std::string domain;                 // the admitted host, compared exactly
    std::vector<std::string> windows;   // labels of the windows the pages may be shown in
    bool enable_page_api = false;       // admitted pages may call the page-interface modules
    std::optional<std::string> scheme;  // absent: any scheme
    std::vector<std::string> plugins;   // plug-ins whose commands are admitted
};

struct ShellConfig {
    // Shell section.
    std::optional<std::string> csp;  // null in the document: no policy added
    std::vector<RemoteAccess> remote_access;
    bool updater_active = false;
    std::string tray_icon_path;
    bool tray_icon_as_template = false;
    bool allowlist_all = false;
    bool fs_all = false;
    std::vector<std::string> fs_scope;
    // package section.
    std::optional<std::string> product_name;
    std::optional<std::string> version;
    // build section.
    bool with_global_page_api = false;
    std::string dev_path;
    std::string dist_dir;
    std::string before_build_command;
    std::string before_dev_command;
};

// Reads the shell configuration document. Unknown keys are passed over; a section or entry of the
// wrong kind is an error naming it.
Result<ShellConfig, json::Error> read_shell_config(std::string_view text);

}  // namespace tovix::shell
