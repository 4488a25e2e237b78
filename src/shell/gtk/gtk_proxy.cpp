// The web view's proxy, set from the environment.
#include "platform/proxy.h"
#include "shell/gtk/gtk_shell.h"

namespace tovix::shell::gtk {

// The web view follows the proxy variables of the environment, the Linux convention, read as the
// program's own HTTP client reads them (platform/proxy.h), so that a page and its downloads go
// through the same proxy; without them it uses the desktop's proxy settings, as the HTTP client
// does.
void apply_proxy_environment(WebKitWebsiteDataManager* manager) {
    const platform::EnvironmentProxies variables = platform::proxies_from_environment();
    if (!variables.any()) return;
    auto text = [](const std::optional<std::string>& value) { return value ? value->c_str() : nullptr; };
    GStrvPtr ignore(variables.no_proxy ? g_strsplit(variables.no_proxy->c_str(), ",", -1) : nullptr);
    GOwned<WebKitNetworkProxySettings, webkit_network_proxy_settings_free> settings(
        webkit_network_proxy_settings_new(text(variables.all), ignore.get()));
    if (variables.http)
        webkit_network_proxy_settings_add_proxy_for_scheme(settings.get(), "http", variables.http->c_str());
    if (variables.https)
        webkit_network_proxy_settings_add_proxy_for_scheme(settings.get(), "https", variables.https->c_str());
    webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                           settings.get());
}

}  // namespace tovix::shell::gtk
