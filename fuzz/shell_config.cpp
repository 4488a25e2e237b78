// The shell configuration reader: a rejected document gets an error with a message, inside the text
// when it has a position; an accepted one is JSON, and its compact rewriting reads to the same
// record.
#include <tuple>

#include "check.h"
#include "json/value.h"
#include "shell/config.h"

using namespace tovix;

namespace tovix::shell {
bool operator==(const RemoteAccess& a, const RemoteAccess& b) {
    return std::tie(a.domain, a.windows, a.enable_page_api, a.scheme, a.plugins) ==
           std::tie(b.domain, b.windows, b.enable_page_api, b.scheme, b.plugins);
}
bool operator==(const ShellConfig& a, const ShellConfig& b) {
    auto fields = [](const ShellConfig& c) {
        return std::tie(c.csp, c.remote_access, c.updater_active, c.tray_icon_path, c.tray_icon_as_template,
                        c.allowlist_all, c.fs_all, c.fs_scope, c.product_name, c.version,
                        c.with_global_page_api, c.dev_path, c.dist_dir, c.before_build_command,
                        c.before_dev_command);
    };
    return fields(a) == fields(b);
}
}  // namespace tovix::shell

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::text_of(data, size);
    auto config = shell::read_shell_config(text);
    if (!config) {
        // Errors of the document's shape are formed from the parsed value and carry no position;
        // only a text that is JSON can have one.
        if (config.error().line == 0) {
            fuzz::require(!config.error().message.empty(), "an error has a message");
            fuzz::require(json::parse(text).ok(), "an error without a position is about a JSON document",
                          config.error().debug());
        } else {
            fuzz::require_error_in_text(config.error(), text);
        }
        return 0;
    }
    auto value = json::parse(text);
    fuzz::require(value.ok(), "an accepted configuration is JSON", value ? "" : value.error().debug());
    const std::string written = json::write(*value);
    auto again = shell::read_shell_config(written);
    fuzz::require(again.ok(), "the rewritten configuration reads",
                  again ? "" : again.error().debug() + "\n" + written);
    fuzz::require(*again == *config, "the rewritten configuration reads to the same record", written);
    return 0;
}
