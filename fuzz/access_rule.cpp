// The address check of the access rule, on any page address: a page is admitted only when its
// host, as a browser reads the address, is the admitted domain; and for the address as the web
// view writes it out (its standard form), exactly then.
#include "check.h"
#include "platform/url.h"
#include "shell/access.h"

using namespace tovix;

namespace {

constexpr std::string_view kDomain = "app.example.com";

shell::ShellConfig make_config() {
    shell::ShellConfig config;
    shell::RemoteAccess any_scheme;
    any_scheme.domain = std::string(kDomain);
    any_scheme.windows = {"dorv"};
    config.remote_access.push_back(any_scheme);
    shell::RemoteAccess https_only = any_scheme;
    https_only.domain = "secure.example.com";
    https_only.scheme = "HTTPS";
    config.remote_access.push_back(https_only);
    return config;
}

// The scheme and host of an address in standard form ("scheme://[userinfo@]host[:port]/...").
std::pair<std::string_view, std::string_view> scheme_and_host(std::string_view address) {
    const std::size_t colon = address.find("://");
    std::string_view authority = address.substr(colon + 3);
    authority = authority.substr(0, authority.find('/'));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.starts_with('['))
        return {address.substr(0, colon), authority.substr(0, authority.find(']') + 1)};
    return {address.substr(0, colon), authority.substr(0, authority.find(':'))};
}

void check(const shell::ShellConfig& config, std::string_view address, bool standard_form) {
    const shell::RemoteAccess* entry = shell::find_remote_access(config, "dorv", address);
    fuzz::require(shell::find_remote_access(config, "other", address) == nullptr,
                  "no page of a window that no entry names is admitted");
    auto parsed = platform::parse_absolute_url(address);
    const bool web = parsed && (parsed->starts_with("http://") || parsed->starts_with("https://"));
    if (!web) return;  // addresses of other schemes are not read by the parser
    const auto [scheme, host] = scheme_and_host(*parsed);
    if (entry) {
        fuzz::require(host == entry->domain, "an admitted page's host is the admitted domain",
                      std::string(address));
        fuzz::require(!entry->scheme || scheme == "https", "an entry's scheme is kept", std::string(address));
    }
    if (standard_form) {
        const bool should = host == kDomain || (host == "secure.example.com" && scheme == "https");
        fuzz::require((entry != nullptr) == should, "a page in standard form is admitted exactly by its host",
                      std::string(address));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const shell::ShellConfig config = make_config();
    const std::string_view address = fuzz::text_of(data, size);
    check(config, address, false);
    if (auto standard = platform::parse_absolute_url(address);
        standard && (standard->starts_with("http://") || standard->starts_with("https://"))) {
        check(config, *standard, true);
    }
    return 0;
}
