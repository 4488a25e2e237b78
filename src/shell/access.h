// The remote-access rule: which pages may use the command channel and the page interface.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/config.h"

namespace tovix::shell {

// The scheme and host of a page address as the web view writes it out (WHATWG serialization).
struct PageAddress {
    std::string scheme;  // lower case, without ':'
    std::string host;    // lower case, without port or user information; IPv6 keeps its brackets
    bool host_is_ip = false;
};

// The authority of an address: what follows the "//" after its scheme's ':', up to its path, query or
// fragment, without user information; none when the address has no authority (about:, data:).
std::optional<std::string_view> address_authority(std::string_view url);

// Splits a serialized absolute address; false when it has no scheme.
bool parse_page_address(std::string_view url, PageAddress& out);

// The first remote-access entry that admits a page with this address shown in the window with this
// label, or null. A host admits only when it is a domain name equal to the entry's domain.
const RemoteAccess* find_remote_access(const ShellConfig& config, std::string_view window_label,
                                       std::string_view url);

// The refusal a page gets for any call when no entry admits it.
std::string scope_refusal(std::string_view url);

// The refusal of a call the admitting entry does not allow: a plug-in command it does not list,
// or a call of the page interface where the entry leaves that off.
inline constexpr std::string_view k_disallowed_call_refusal = "Not allowed by the scope";

}  // namespace tovix::shell
