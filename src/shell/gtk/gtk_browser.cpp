// The user's default browser, for addresses that leave the program.
#include "shell/gtk/gtk_shell.h"

namespace tovix::shell::gtk {

Status<> open_default_browser(const std::string& url) {
    GFreePtr<gchar> scheme(g_uri_parse_scheme(url.c_str()));
    const bool web = scheme && (g_ascii_strcasecmp(scheme.get(), "http") == 0 ||
                                g_ascii_strcasecmp(scheme.get(), "https") == 0);
    if (!web) return unexpected("only http and https addresses are opened: " + url);
    GErrorPtr error;
    if (!g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, error.out())) {
        return unexpected("not an address: " + std::string(message_of(error, "")));
    }
    // The fallback text is used only if the failed launch left no message.
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, error.out())) {
        return unexpected(std::string(message_of(error, "no default browser")));
    }
    return Ok{};
}

}  // namespace tovix::shell::gtk
