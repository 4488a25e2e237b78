#include "platform/proxy.h"

#include <gio/gio.h>

#include <memory>
#include <string_view>

#include "base/ascii.h"
#include "platform/environment.h"

namespace tovix::platform {

namespace {

std::optional<std::string> variable(const char* upper, const char* lower) {
    for (const char* name : {upper, lower}) {
        if (auto value = environment_variable(name); value && !value->empty()) return value;
    }
    return std::nullopt;
}

struct ErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
struct GFreeDeleter {
    void operator()(gchar* text) const { g_free(text); }
};
struct StrvDeleter {
    void operator()(gchar** strv) const { g_strfreev(strv); }
};

}  // namespace

EnvironmentProxies proxies_from_environment() {
    return EnvironmentProxies{
        .http = variable("HTTP_PROXY", "http_proxy"),
        .https = variable("HTTPS_PROXY", "https_proxy"),
        .all = variable("ALL_PROXY", "all_proxy"),
        .no_proxy = variable("NO_PROXY", "no_proxy"),
    };
}

std::optional<std::string> curl_proxy_of(const std::string& answer) {
    const auto colon = answer.find("://");
    if (colon == std::string::npos) return std::nullopt;
    const std::string scheme = ascii_lowered(std::string_view(answer).substr(0, colon));
    const std::string_view rest = std::string_view(answer).substr(colon);  // "://host:port"
    if (scheme == "direct") return std::string();
    if (scheme == "http" || scheme == "https") return answer;
    // GLib's SOCKS5 client hands the host name to the proxy, and for "socks" it tries SOCKS5
    // first; libcurl reads a bare "socks://" as SOCKS4.
    if (scheme == "socks" || scheme == "socks5") return "socks5h" + std::string(rest);
    if (scheme == "socks4a" || scheme == "socks4") return scheme + std::string(rest);
    return std::nullopt;
}

Result<std::string> desktop_proxy_for(const std::string& url) {
    // The resolver is asked about the address's scheme, host and port only, as the web view asks
    // it: GLib's reader of addresses refuses some that the web's reader accepts (a %00 in the
    // path), and the proxy does not depend on the rest.
    GError* raw_error = nullptr;
    gchar* raw_scheme = nullptr;
    gchar* raw_host = nullptr;
    gint port = -1;
    const bool split =
        g_uri_split_network(url.c_str(), G_URI_FLAGS_ENCODED, &raw_scheme, &raw_host, &port, &raw_error);
    std::unique_ptr<gchar, GFreeDeleter> scheme(raw_scheme), host(raw_host);
    std::unique_ptr<GError, ErrorDeleter> error(raw_error);
    if (!split) return unexpected(std::string("cannot look up the system's proxy: ") + error->message);
    if (port < 0) port = g_ascii_strcasecmp(scheme.get(), "https") == 0 ? 443 : 80;
    std::unique_ptr<gchar, GFreeDeleter> origin(
        g_uri_join(G_URI_FLAGS_ENCODED, scheme.get(), nullptr, host.get(), port, "", nullptr, nullptr));

    GProxyResolver* resolver = g_proxy_resolver_get_default();  // not owned
    std::unique_ptr<gchar*, StrvDeleter> answers(
        g_proxy_resolver_lookup(resolver, origin.get(), nullptr, &raw_error));
    error.reset(raw_error);
    if (error) return unexpected(std::string("cannot look up the system's proxy: ") + error->message);
    if (!answers || !answers.get()[0]) return std::string();
    // The resolver lists its proxies in the order to try them; the first one libcurl can use is
    // taken (libcurl has no fallback to a second proxy).
    for (gchar** answer = answers.get(); *answer; ++answer) {
        if (auto taken = curl_proxy_of(*answer)) return *std::move(taken);
    }
    return unexpected(std::string("the system's proxy settings name no proxy this client can use (") +
                      answers.get()[0] + ")");
}

}  // namespace tovix::platform
