#include "shell/access.h"

#include <algorithm>
#include <cctype>

#include "base/ascii.h"

namespace tovix::shell {
namespace {

// A host whose last label is a number is an IPv4 address to the URL standard (or no valid host
// at all); either way it is no domain name.
bool ends_in_number(std::string_view host) {
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);
    const auto dot = host.rfind('.');
    std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
    if (last.empty()) return false;
    if (std::all_of(last.begin(), last.end(), [](unsigned char c) { return std::isdigit(c); })) return true;
    if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
        // A bare "0x" counts as a number too, because all_of is true for an empty range.
        return std::all_of(last.begin() + 2, last.end(), [](unsigned char c) { return std::isxdigit(c); });
    }
    return false;
}

}  // namespace

std::optional<std::string_view> address_authority(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || url.substr(colon + 1, 2) != "//")
        return std::nullopt;
    std::string_view authority = url.substr(colon + 3);
    authority = authority.substr(0, authority.find_first_of("/?#\\"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    return authority;
}

bool parse_page_address(std::string_view url, PageAddress& out) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    const std::string_view scheme = url.substr(0, colon);
    if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return false;
    for (unsigned char c : scheme) {
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    out = PageAddress{};
    out.scheme = ascii_lowered(scheme);
    const auto found = address_authority(url);
    if (!found) return true;  // no authority: no host (about:, data:, mailto:)
    const std::string_view authority = *found;
    if (!authority.empty() && authority[0] == '[') {
        const auto close = authority.find(']');
        const std::size_t end = close == std::string_view::npos ? authority.size() : close + 1;
        out.host = ascii_lowered(authority.substr(0, end));
        out.host_is_ip = true;
        return true;
    }
    out.host = ascii_lowered(authority.substr(0, authority.find(':')));
    out.host_is_ip = ends_in_number(out.host);
    return true;
}

const RemoteAccess* find_remote_access(const ShellConfig& config, std::string_view window_label,
                                       std::string_view url) {
    PageAddress address;
    if (!parse_page_address(url, address)) return nullptr;
    if (address.host.empty() || address.host_is_ip) return nullptr;
    for (const RemoteAccess& entry : config.remote_access) {
        if (std::find(entry.windows.begin(), entry.windows.end(), window_label) == entry.windows.end())
            continue;
        if (entry.scheme && ascii_lowered(*entry.scheme) != address.scheme) continue;
        if (address.host != entry.domain) continue;
        return &entry;
    }
    return nullptr;
}

std::string scope_refusal(std::string_view url) {
    return "Scope not defined for URL `" + std::string(url) +
           "`. Only pages of the hosts named in the shell configuration's remote-access list may "
           "call the program; see the README, section \"Remote access\".";
}

}  // namespace tovix::shell
