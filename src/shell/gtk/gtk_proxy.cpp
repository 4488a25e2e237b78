// The web view's proxy, set from the environment.
#include <cstdlib>

#include "shell/gtk/gtk_shell.h"

namespace tovix::shell::gtk {

// The web view follows the proxy variables of the environment, the Linux convention, like the
// program's own HTTP client; without them it uses the desktop's proxy settings.
void apply_proxy_environment(WebKitWebsiteDataManager* manager) {
    auto env = [](const char* lower, const char* upper) -> const char* {
        const char* v = std::getenv(lower);
        if (!v || !*v) v = std::getenv(upper);
        return v && *v ? v : nullptr;
    };
    const char* http = env("http_proxy", "HTTP_PROXY");
    const char* https = env("https_proxy", "HTTPS_PROXY");
    const char* all = env("all_proxy", "ALL_PROXY");
    if (!http && !https && !all) return;
    const char* no_proxy = env("no_proxy", "NO_PROXY");
    GStrvPtr ignore(no_proxy ? g_strsplit(no_proxy, ",", -1) : nullptr);
    GOwned<WebKitNetworkProxySettings, webkit_network_proxy_settings_free> settings(
        webkit_network_proxy_settings_new(all, ignore.get()));
    if (http) webkit_network_proxy_settings_add_proxy_for_scheme(settings.get(), "http", http);
    if (https) webkit_network_proxy_settings_add_proxy_for_scheme(settings.get(), "https", https);
    webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                           settings.get());
}

}  // namespace tovix::shell::gtk
