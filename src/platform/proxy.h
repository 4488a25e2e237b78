// The system's proxy settings: the proxy variables of the environment, else the desktop's settings.
// The HTTP client and the web view both take their proxy from here, so that a page and its
// downloads go through the same proxy.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"

namespace tovix::platform {

// The proxy variables, each the upper-case one when it is set and not empty, else the lower-case
// one (an empty value counts as unset).
struct EnvironmentProxies {
    std::optional<std::string> http;      // HTTP_PROXY, else http_proxy
    std::optional<std::string> https;     // HTTPS_PROXY, else https_proxy
    std::optional<std::string> all;       // ALL_PROXY, else all_proxy: for a scheme without its own
    std::optional<std::string> no_proxy;  // NO_PROXY, else no_proxy: hosts reached directly

    // Whether any proxy is named; without one the desktop's settings apply.
    bool any() const { return http || https || all; }
};

// Read anew at every call.
EnvironmentProxies proxies_from_environment();

// The desktop's proxy for an absolute address, from GLib's default proxy resolver (GNOME's
// settings under GNOME, libproxy's view elsewhere), which is what the web view follows: the
// resolver's first answer as libcurl takes it ("http://host:port", "socks5h://host:port", ...),
// or an empty text for a direct connection. Blocks the calling thread while the resolver works
// (a PAC script, say); thread-safe. The error is the resolver's message.
Result<std::string> desktop_proxy_for(const std::string& url);

// One answer of the resolver as libcurl takes it: "direct://" gives an empty text, http and https
// proxies stay as they are, and SOCKS proxies get libcurl's name for the variant GLib speaks
// (the host name resolved by the proxy for socks5 and plain "socks"). Nothing for a kind of proxy
// libcurl cannot use.
std::optional<std::string> curl_proxy_of(const std::string& answer);

}  // namespace tovix::platform
